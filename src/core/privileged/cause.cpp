#include "core/privileged/cause.h"

#include <fcntl.h>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin::privileged {

bool ownedBeyondTheUser(const struct stat& folder, const struct stat& item, uid_t uid)
{
    if (folder.st_uid != uid) {
        return true;
    }
    // A folder that moves to another parent has its ".." rewritten, which needs write access to
    // the folder itself: another's folder does not move out of the user's own.
    return S_ISDIR(item.st_mode) && item.st_uid != uid;
}

std::expected<bool, Error> needsAdministrator(const std::string& path, uid_t uid)
{
    const std::string dirText = parentDir(path);
    auto dir = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, dirText, dirText});
    if (!dir) {
        return std::unexpected(dir.error());
    }
    auto folder = sysfs::fstat(dir->get(), dirText);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto item = sysfs::lstatAt(sysfs::At{dir->get(), baseName(path), path});
    if (!item) {
        return std::unexpected(item.error());
    }
    return ownedBeyondTheUser(*folder, *item, uid);
}

}  // namespace velkin::privileged
