/*
 * Fills an AppChecks with functions that ask the machine whether an app is protected, whether it
 * runs now and, on macOS, to quit it. The running check collects the executables of current
 * processes afresh on each call and looks for one inside the bundle. On macOS the app's identifier
 * is tried first, and the paths are compared only when that gives no match.
 */
#include "app/app_checks.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#if defined(__APPLE__)
#include <libproc.h>

#include "app/macos/running_apps.h"
#include "core/scan/appmeta.h"
#endif

#include "core/fs/paths.h"
#include "core/scan/protected_apps.h"

namespace velkin::app {

namespace {

bool isInside(const std::string& path, const std::string& folder)
{
    // The slash test keeps siblings out: "/A/Tool.app2/x" begins with "/A/Tool.app" but has '2' at
    // that index. The size test comes first so that the index is in range.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Absolute paths of the executables of the processes running now, as far as we may see them.
std::vector<std::string> runningExecutables()
{
    std::vector<std::string> out;
#if defined(__APPLE__)
    const int count = proc_listallpids(nullptr, 0);
    if (count <= 0) {
        return out;
    }
    // Processes may start between the two calls, hence 16 spare slots. If the second call fails,
    // its count is not positive and the loop adds nothing.
    std::vector<pid_t> pids(static_cast<size_t>(count) + 16);
    const int got = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    for (int i = 0; i < got; ++i) {
        char path[PROC_PIDPATHINFO_MAXSIZE];
        if (proc_pidpath(pids[static_cast<size_t>(i)], path, sizeof path) > 0) {
            out.emplace_back(path);
        }
    }
#else
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return out;
    }
    while (const dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
            continue;
        }
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        char target[4096];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        // readlink adds no terminator and cuts a long target silently, so a result that fills the
        // buffer is dropped as possibly cut.
        if (n > 0 && static_cast<size_t>(n) < sizeof target) {
            out.emplace_back(target, static_cast<size_t>(n));
        }
    }
    ::closedir(proc);
#endif
    return out;
}

}  // namespace

bool runsFromBundle(const std::string& appPath, const std::vector<std::string>& executables)
{
    const std::string bundle = cleanPath(appPath);
    for (const std::string& exe : executables) {
        if (isInside(exe, bundle)) {
            return true;
        }
    }
    return false;
}

AppChecks defaultAppChecks()
{
    AppChecks checks;
    checks.protectedReason = protectedAppReason;
    checks.running = [](const std::string& appPath) {
#if defined(__APPLE__)
        // The system's list of running apps, by identifier; a process from inside the bundle
        // (a helper, a tool) counts too.
        if (auto meta = readAppMeta(appPath); meta && runsByIdentifier(meta->BundleID)) {
            return true;
        }
#endif
        return runsFromBundle(appPath, runningExecutables());
    };
#if defined(__APPLE__)
    checks.askToQuit = [](const std::string& appPath) {
        if (auto meta = readAppMeta(appPath)) {
            askToQuitByIdentifier(meta->BundleID);
        }
    };
#endif
    return checks;
}

}  // namespace velkin::app
