#include "app/system_extension_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "core/fs/sysfs.h"

namespace velkin::app {

bool hasSystemExtension(const std::string& appPath)
{
    // The folders above the bundle are the user's; inside it, no link is followed.
    auto bundle = sysfs::openDirNoFollowLast(sysfs::At{AT_FDCWD, appPath, appPath});
    if (!bundle) {
        return false;
    }
    const std::string inside = "Contents/Library/SystemExtensions";
    auto fd = sysfs::openDirNoFollow(sysfs::At{bundle->get(), inside, appPath + "/" + inside});
    if (!fd) {
        return false;
    }
    // The descriptor may only name the folder (O_PATH): open it for reading.
    const int own = ::openat(fd->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (own < 0) {
        return false;
    }
    DIR* d = ::fdopendir(own);
    if (d == nullptr) {
        ::close(own);
        return false;
    }
    constexpr std::string_view kSuffix = ".systemextension";
    bool found = false;
    // A real bundle holds one or two; a hostile folder of many is not read to its end.
    for (int seen = 0; !found && seen < 1024; ++seen) {
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            break;
        }
        const std::string_view name(e->d_name);
        found = name.size() > kSuffix.size() && name.ends_with(kSuffix);
    }
    ::closedir(d);
    return found;
}

QString withSystemExtensionMark(const QString& origin, bool has)
{
    if (!has) {
        return origin;
    }
    const QString mark = QStringLiteral("has a system extension: macOS removes it only when the "
                                        "app goes to the Trash through Finder");
    return origin.isEmpty() ? mark : origin + QStringLiteral(", ") + mark;
}

}  // namespace velkin::app
