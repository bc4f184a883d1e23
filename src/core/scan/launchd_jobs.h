#pragma once

#include <string>
#include <vector>

namespace velkin {

// What a scan needs of one launchd property list in a LaunchAgents or LaunchDaemons folder.
struct LaunchdJob {
    std::string file;     // the property list's name in its folder
    std::string label;    // Label, or empty
    std::string program;  // Program, else the first element of ProgramArguments, or empty
    // AssociatedBundleIdentifiers (one string or an array): the apps the job belongs to, as
    // macOS shows them in the Login Items settings.
    std::vector<std::string> associatedBundles;
};

// The jobs of the "*.plist" files directly inside `folder`, in byte order of their names. Each
// file is read with the bounded property-list reader; a file that is no regular file, too large
// or no property list is skipped. At most 32768 files are looked at.
std::vector<LaunchdJob> readLaunchdJobs(const std::string& folder);

}  // namespace velkin
