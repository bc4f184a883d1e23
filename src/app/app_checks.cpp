#include "app/app_checks.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#if defined(__APPLE__)
#include <libproc.h>

#include "app/macos/running_apps.h"
#include "core/scan/appmeta.h"
#endif

#include "core/fs/paths.h"

namespace velkin::app {

namespace {

std::string appName(const std::string& appPath)
{
    std::string name = baseName(appPath);
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (ext == ".app") {
            name.resize(name.size() - 4);
        }
    }
    return name;
}

bool isInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool onReadOnlyVolume(const std::string& appPath)
{
    struct statvfs fs {};
    return ::statvfs(appPath.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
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
        if (n > 0 && static_cast<size_t>(n) < sizeof target) {
            out.emplace_back(target, static_cast<size_t>(n));
        }
    }
    ::closedir(proc);
#endif
    return out;
}

}  // namespace

std::string protectedReason(const std::string& appPath, bool readOnlyVolume)
{
    const std::string path = cleanPath(appPath);
    if (path == "/System" || isInside(path, "/System")) {
        return appName(path) + " is part of macOS and cannot be removed.";
    }
    if (readOnlyVolume) {
        return appName(path) +
               " is on a read-only volume, where macOS keeps its own apps; it cannot be removed.";
    }
    return {};
}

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
    checks.protectedReason = [](const std::string& appPath) {
        if (appPath.find('\0') != std::string::npos) {
            return std::string("This path cannot be opened.");
        }
        return protectedReason(appPath, onReadOnlyVolume(appPath));
    };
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
