#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/system/service_control.h"

namespace velkin {

// The launchd job a property list stands for: one directly in a LaunchAgents (the user's gui
// domain, also for /Library's agents) or LaunchDaemons folder (the system domain). Its label is
// the plist's Label, read with the bounded reader, or else its file name without ".plist".
struct LaunchdPlist {
    JobDomain domain = JobDomain::User;
    std::string label;
};
std::optional<LaunchdPlist> launchdPlistOf(const std::string& path);

// The domain and label of a recorded job target ("gui/<uid>/<label>", "system/<label>").
std::optional<LaunchdPlist> parseJobTarget(const std::string& target);

// Whether the item is an app bundle itself, which Launch Services keeps a record of.
bool isAppBundle(const std::string& kind, const std::string& path);

// Before the plist at `path` moves: stops its job when it is loaded. Gives the target stopped
// ("gui/501/x"), empty when nothing ran, or why the job could not be stopped (the plist then
// stays). A system job goes through `privileged`; without it, it is refused. A system without
// launchd (errServicesUnavailable from isLoaded) gives that very error.
std::expected<std::string, Error> stopBeforeMove(const LaunchdPlist& plist, ServiceControl& services,
                                                 const PrivilegedStop& privileged, unsigned uid);

// Loads the recorded job again from the plist at `plistPath`.
Error startAgain(const std::string& target, const std::string& plistPath,
                 ServiceControl& services, const PrivilegedStart& privileged);

struct JournalRecord;  // core/trash/journal_lines.h

// Once the item of `record` is back at its original path: starts its recorded job again and
// registers an app bundle with Launch Services again. Sets `jobStarted` when its job runs again.
Error restoreServices(const JournalRecord& record, ServiceControl& services,
                      const PrivilegedStart& privileged, bool& jobStarted);

}  // namespace velkin
