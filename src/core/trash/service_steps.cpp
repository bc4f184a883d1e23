/*
 * Keeps launchd jobs and Launch Services in step with items that move to the Trash and back. A
 * plist's path gives a domain and label; stopping the job turns these into a target text, which
 * the journal keeps with the item. At put back the recorded text is parsed again and the job is
 * started from the plist, which must therefore be at its original path first. System jobs go
 * through the privileged callbacks, user jobs straight to ServiceControl.
 */
#include "core/trash/service_steps.h"

#include "core/fs/paths.h"
#include "core/library/layout.h"
#include "core/scan/launchd_jobs.h"
#include "core/trash/journal_lines.h"

namespace velkin {

namespace {

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::optional<LaunchdPlist> launchdPlistOf(const std::string& path)
{
    const std::string name = baseName(path);
    // A file named just ".plist" (6 characters) would leave an empty label.
    if (!endsWith(name, ".plist") || name.size() == 6) {
        return std::nullopt;
    }
    const std::string folder = parentDir(path);
    const std::string folderName = baseName(folder);
    LaunchdPlist out;
    // LaunchAgents passes both tests and keeps the default User domain.
    if (folderName == "LaunchDaemons") {
        out.domain = JobDomain::System;
    } else if (folderName != "LaunchAgents") {
        return std::nullopt;
    }
    // An empty Label counts as none: com.example.tool.plist then gives com.example.tool.
    if (auto job = readLaunchdJob(folder, name); job && !job->label.empty()) {
        out.label = job->label;
    } else {
        out.label = name.substr(0, name.size() - 6);
    }
    return out;
}

std::optional<LaunchdPlist> parseJobTarget(const std::string& target)
{
    if (target.starts_with("system/") && target.size() > 7) {
        return LaunchdPlist{JobDomain::System, target.substr(7)};
    }
    if (target.starts_with("gui/")) {
        // In "gui/501/x" the search from 4 finds the slash at 7, and the label is "x". The uid is
        // neither checked nor kept.
        const size_t slash = target.find('/', 4);
        if (slash != std::string::npos && slash + 1 < target.size()) {
            return LaunchdPlist{JobDomain::User, target.substr(slash + 1)};
        }
    }
    return std::nullopt;
}

bool isAppBundle(const std::string& kind, const std::string& path)
{
    return kind == label(FindKind::App) && endsWith(path, ".app");
}

std::expected<std::string, Error> stopBeforeMove(const LaunchdPlist& plist, ServiceControl& services,
                                                 const PrivilegedStop& privileged, unsigned uid)
{
    auto loaded = services.isLoaded(plist.domain, plist.label);
    if (!loaded) {
        // Handed on unwrapped: the mover notes this error and moves the item all the same, while
        // with any other it leaves the item in place.
        if (loaded.error().is(errServicesUnavailable)) {
            return std::unexpected(loaded.error());
        }
        return std::unexpected(loaded.error().wrap("could not tell whether its job " +
                                                   plist.label + " runs"));
    }
    if (!*loaded) {
        return std::string();
    }
    Error err;
    if (plist.domain == JobDomain::System) {
        err = privileged ? privileged(plist.label)
                         : Error::make("stopping its job " + plist.label +
                                           " needs the administrator's approval",
                                       EPERM);
    } else {
        err = services.stopJob(plist.domain, plist.label);
    }
    if (err) {
        return std::unexpected(err.wrap("its job " + plist.label + " could not be stopped"));
    }
    return jobTarget(plist.domain, plist.label, uid);
}

Error startAgain(const std::string& target, const std::string& plistPath,
                 ServiceControl& services, const PrivilegedStart& privileged)
{
    auto job = parseJobTarget(target);
    if (!job) {
        return Error::make("the recorded job " + target + " names no launchd job", EINVAL);
    }
    if (job->domain == JobDomain::System) {
        if (!privileged) {
            return Error::make("starting the job " + job->label +
                                   " needs the administrator's approval",
                               EPERM);
        }
        // Starting needs the plist's path, where stopping needed only the label.
        return privileged(plistPath);
    }
    return services.startJob(job->domain, plistPath);
}

Error restoreServices(const JournalRecord& record, ServiceControl& services,
                      const PrivilegedStart& privileged, bool& jobStarted)
{
    const std::string& path = record.item.originalPath;
    Error err;
    if (isAppBundle(record.item.kind, path)) {
        err = services.registerBundle(path);
    }
    if (!record.item.job.empty()) {
        Error started = startAgain(record.item.job, path, services, privileged);
        // Set only when a job is recorded, so the caller must give it a value beforehand.
        jobStarted = !started;
        if (started && !started.is(errServicesUnavailable)) {
            started = started.wrap("its job " + record.item.job + " did not start again");
        }
        // A job that started leaves a failed registration in err, so that error is still returned.
        if (started) {
            err = started;  // the job's word over Launch Services'
        }
    }
    return err;
}

}  // namespace velkin
