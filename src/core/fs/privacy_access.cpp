#include "core/fs/privacy_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

namespace {

// 0 when listed, else the errno of the refusal.
int openForListing(const std::string& dir)
{
    const int fd = sysfs::openDirAt(AT_FDCWD, dir.c_str());
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

}  // namespace

FullDiskAccess fullDiskAccess(const std::string& home)
{
    for (const char* place : {".Trash", "Library/Safari"}) {
        const int e = openForListing(joinPath(home, place));
        if (e == 0) {
            return FullDiskAccess::Granted;
        }
        if (e == EPERM) {
            return FullDiskAccess::Refused;
        }
    }
    return FullDiskAccess::Unknown;
}

bool listingRefused(const std::string& dir)
{
    return !sysfs::hasNul(dir) && openForListing(dir) == EPERM;
}

std::string refusedFoldersNotice(size_t folders)
{
    const std::string count =
        folders == 1 ? "1 folder" : std::to_string(folders) + " folders";
#ifdef __APPLE__
    return "Velkin could not look in " + count +
           " of your Library. Give it Full Disk Access to see everything.";
#else
    return "Velkin could not read " + count +
           " of your Library: the system refused them, so what they hold is not listed.";
#endif
}

}  // namespace velkin
