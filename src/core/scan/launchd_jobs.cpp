#include "core/scan/launchd_jobs.h"

#include <span>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// A launchd property list is a few kilobytes; these folders hold tens of them. The limit on
// files only keeps a folder filled on purpose from holding a scan up for long.
constexpr size_t kMaxJobBytes = 256 * 1024;
constexpr size_t kMaxJobs = 32768;

std::string stringOf(const PlistValue& v)
{
    const auto s = v.string();
    return s ? std::string(*s) : std::string();
}

}  // namespace

std::vector<LaunchdJob> readLaunchdJobs(const std::string& folder)
{
    std::vector<LaunchdJob> jobs;
    for (const DirEntry& e : listEntries(folder, kMaxJobs)) {
        // A link is read through (some installers link a job into place); readFile takes
        // only what leads to a regular file.
        if (e.isDir || e.name.size() <= 6 ||
            !equalFold(std::string_view(e.name).substr(e.name.size() - 6), ".plist")) {
            continue;
        }
        const auto data = sysfs::readFile(joinPath(folder, e.name), kMaxJobBytes);
        if (!data) {
            continue;
        }
        const auto plist = decodePlist(std::as_bytes(std::span(*data)));
        if (!plist) {
            continue;
        }
        const PlistValue& root = plist->root;
        LaunchdJob job{e.name, stringOf(root.get("Label")), stringOf(root.get("Program")), {}};
        if (job.program.empty()) {
            job.program = stringOf(root.get("ProgramArguments").at(0));
        }
        const PlistValue associated = root.get("AssociatedBundleIdentifiers");
        job.associatedBundles = associated.stringItems();
        if (const auto one = associated.string()) {
            job.associatedBundles.emplace_back(*one);
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace velkin
