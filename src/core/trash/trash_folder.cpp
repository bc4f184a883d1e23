#include "core/trash/trash_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/fs/paths.h"

namespace velkin {

namespace {

Error linkRefusal(const std::string& path)
{
    return Error::make("the Trash folder " + path + " is a symbolic link, not a folder", ELOOP);
}

}  // namespace

std::expected<TrashFolder, Error> TrashFolder::open(const std::string& path)
{
    // Checked before the folder is made: making it would follow a link, even a dangling one.
    if (auto st = sysfs::lstat(path); st && S_ISLNK(st->st_mode)) {
        return std::unexpected(linkRefusal(path));
    }
    if (Error err = sysfs::mkdirAll(path, 0755)) {
        return std::unexpected(err);
    }
    TrashFolder trash(path);
    if (Error err = trash.reopen(); err && !err.isPermission()) {
        return std::unexpected(err);
    }
    return trash;
}

TrashFolder TrashFolder::adopt(std::string path, sysfs::Fd fd)
{
    TrashFolder trash(std::move(path));
    trash.fd_ = std::move(fd);
    return trash;
}

Error TrashFolder::reopen()
{
    // The folders above it are the home folder's; only the Trash itself must not be a link.
    auto fd = sysfs::openDirNoFollowLast(sysfs::At{AT_FDCWD, path_, path_});
    if (!fd) {
        return fd.error().code() == ELOOP ? linkRefusal(path_) : fd.error();
    }
    fd_ = std::move(*fd);
    return {};
}

std::expected<int, Error> TrashFolder::fd()
{
    if (!fd_) {
        if (Error err = reopen()) {
            return std::unexpected(err);
        }
    }
    return fd_.get();
}

sysfs::At TrashFolder::at(const std::string& name) const
{
    return sysfs::At{fd_.get(), name, joinPath(path_, name)};
}

size_t TrashFolder::nameMax()
{
    if (nameMax_ == 0 && fd_) {
        nameMax_ = sysfs::nameMax(fd_.get());
    }
    return nameMax_ == 0 ? 255 : nameMax_;
}

}  // namespace velkin
