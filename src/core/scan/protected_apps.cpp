/*
 * Tells whether an app must stay because of where it lies, and words the reason for the user;
 * protectedAppReason asks the disk about the volume, then leaves the verdict to protectedReason.
 */
#include "core/scan/protected_apps.h"

#include <sys/statvfs.h>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/unicode.h"

namespace velkin {

namespace {

std::string appName(const std::string& appPath)
{
    std::string name = baseName(appPath);
    // A name that is nothing but ".app" is kept, so the message never starts with an empty name.
    if (name.size() > 4 && toLowerSimple(std::string_view(name).substr(name.size() - 4)) == ".app") {
        name.resize(name.size() - 4);
    }
    return name;
}

bool onReadOnlyVolume(const std::string& appPath)
{
    struct statvfs fs {};
    // A failed statvfs counts as writable, so only /System can then give a reason.
    return ::statvfs(appPath.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

}  // namespace

std::string protectedReason(const std::string& appPath, bool readOnlyVolume)
{
    const std::string path = cleanPath(appPath);
    if (path == "/System" || path.starts_with("/System/")) {
        return appName(path) + " is part of macOS and cannot be removed.";
    }
    if (readOnlyVolume) {
        return appName(path) +
               " is on a read-only volume, where macOS keeps its own apps; it cannot be removed.";
    }
    return {};
}

std::string protectedAppReason(const std::string& appPath)
{
    // c_str() would end at the NUL, and statvfs would answer for a shorter path.
    if (sysfs::hasNul(appPath)) {
        return "This path cannot be opened.";
    }
    return protectedReason(appPath, onReadOnlyVolume(appPath));
}

}  // namespace velkin
