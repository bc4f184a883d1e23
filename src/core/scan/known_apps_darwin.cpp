#if defined(__APPLE__)

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/scan/cf_ref.h"
#include "core/scan/known_apps.h"

namespace velkin {
namespace {

// "/Volumes/<name>" for a path on a volume other than the start-up one; empty otherwise.
std::string volumeOf(const std::string& path)
{
    constexpr std::string_view kVolumes = "/Volumes/";
    if (!path.starts_with(kVolumes) || path.size() == kVolumes.size()) {
        return {};
    }
    return path.substr(0, path.find('/', kVolumes.size()));
}

// A volume is mounted when its folder is there and lies on a device of its own.
bool mounted(const std::string& volume)
{
    struct stat v, parent;
    return ::lstat(volume.c_str(), &v) == 0 && S_ISDIR(v.st_mode) &&
           ::lstat("/Volumes", &parent) == 0 && v.st_dev != parent.st_dev;
}

}  // namespace

KnownApps systemKnownApps()
{
    return [](std::string_view identifier) -> std::expected<std::vector<KnownCopy>, Error> {
        const std::string what = "ask Launch Services for the copies of " + std::string(identifier);
        CfRef<CFStringRef> id{CFStringCreateWithBytes(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(identifier.data()),
            static_cast<CFIndex>(identifier.size()), kCFStringEncodingUTF8, false)};
        if (!id.ref) {
            return std::unexpected(Error::make(what + ": not UTF-8"));
        }
        CfRef<CFErrorRef> error;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // The C call, deprecated in favour of NSWorkspace's, keeps the core free of AppKit.
        CfRef<CFArrayRef> urls{LSCopyApplicationURLsForBundleIdentifier(id.ref, &error.ref)};
#pragma GCC diagnostic pop
        std::vector<KnownCopy> out;
        if (!urls.ref) {
            if (error.ref && CFErrorGetCode(error.ref) == kLSApplicationNotFoundErr) {
                return out;
            }
            return std::unexpected(Error::make(
                what + ": error " +
                std::to_string(error.ref ? static_cast<long>(CFErrorGetCode(error.ref)) : 0L)));
        }
        for (CFIndex i = 0; i < CFArrayGetCount(urls.ref); ++i) {
            // Owned by the array: not released here.
            const auto url = static_cast<CFURLRef>(CFArrayGetValueAtIndex(urls.ref, i));
            char buf[PATH_MAX];
            if (url == nullptr ||
                !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buf),
                                                  sizeof buf)) {
                return std::unexpected(Error::make(what + ": a copy has no path"));
            }
            const std::string path = buf;
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0) {
                out.push_back({path, {}});
                continue;
            }
            if (const int err = errno; err != ENOENT && err != ENOTDIR) {
                return std::unexpected(Error::fromErrno(err, "examine", path).wrap(what));
            }
            // Gone from a volume that is there: a record of an app since deleted.
            if (const std::string volume = volumeOf(path); !volume.empty() && !mounted(volume)) {
                out.push_back({path, volume});
            }
        }
        return out;
    };
}

}  // namespace velkin

#endif
