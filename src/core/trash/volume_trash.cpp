#include "core/trash/volume_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "core/fs/mounts.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

namespace {

Error noTrash(const std::string& mountPoint, const Error& why)
{
    const std::string name = mountPoint == "/" ? mountPoint : baseName(mountPoint);
    return why.wrap("the volume " + name + " has no Trash that Velkin may use");
}

enum class Make { IfMissing, Never };

// Who besides its owner may do what in a folder of the Trash.
enum class Others {
    StickyIfWritable,  // .Trashes: others may add theirs, but never take what is not theirs
    None,              // the user's own Trash: nobody else may even look
};

// Opens `name` in `dir` as a folder of ours: made with `mode` when missing (unless Never), never
// a link, a folder, owned by `uid` (or root, when `rootToo`), open to others only as `others`
// allows.
std::expected<sysfs::Fd, Error> ownFolder(int dir, const std::string& dirPath,
                                          const std::string& name, mode_t mode, uid_t uid,
                                          bool rootToo, Others others, Make make)
{
    const sysfs::At at{dir, name, joinPath(dirPath, name)};
    auto st = sysfs::lstatAt(at);
    if (!st && st.error().isNotFound() && make == Make::IfMissing) {
        Error err = sysfs::mkdirAt(at, mode);
        if (err && err.code() != EEXIST) {
            return std::unexpected(err);
        }
        if (!err) {
            // The creation mask must not take the sticky or write-only bits away.
            // (Its own mode may forbid opening it for reading, so by name, never through a link.)
            (void)::fchmodat(dir, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
        }
        st = sysfs::lstatAt(at);
    }
    if (!st) {
        return std::unexpected(st.error());
    }
    if (S_ISLNK(st->st_mode)) {
        return std::unexpected(Error::make(at.path + " is a symbolic link", ELOOP));
    }
    if (!S_ISDIR(st->st_mode)) {
        return std::unexpected(Error::make(at.path + " is not a folder", ENOTDIR));
    }
    if (st->st_uid != uid && !(rootToo && st->st_uid == 0)) {
        return std::unexpected(Error::make(at.path + " belongs to someone else", EPERM));
    }
    if (others == Others::StickyIfWritable && (st->st_mode & 022) != 0 &&
        (st->st_mode & S_ISVTX) == 0) {
        // Without the sticky bit anyone who may write there may empty the user's Trash.
        return std::unexpected(
            Error::make(at.path + " is writable by others and not sticky", EPERM));
    }
    if (others == Others::None && (st->st_mode & 077) != 0) {
        return std::unexpected(Error::make(at.path + " is open to other users", EPERM));
    }
    auto fd = sysfs::openDirNoFollowLast(at);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    // The folder opened must be the one looked at, and still as it was looked at.
    auto now = sysfs::fstat(fd->get(), at.path);
    if (!now || now->st_dev != st->st_dev || now->st_ino != st->st_ino ||
        now->st_mode != st->st_mode || now->st_uid != st->st_uid) {
        return std::unexpected(Error::make(at.path + " changed while it was opened", EAGAIN));
    }
    return std::move(*fd);
}

}  // namespace

std::expected<std::string, Error> mountPointOf(const std::string& path, uint64_t device)
{
    for (std::string cur = path;;) {
        const std::string up = parentDir(cur);
        if (up == cur) {
            return cur;
        }
        auto st = sysfs::lstat(up);
        if (!st) {
            return std::unexpected(st.error());
        }
        if (static_cast<uint64_t>(st->st_dev) != device) {
            return cur;
        }
        cur = up;
    }
}

std::string volumeTrashPath(const std::string& mountPoint, uid_t uid)
{
    return joinPath(mountPoint, ".Trashes", std::to_string(uid));
}

namespace {

std::expected<TrashFolder, Error> volumeTrash(const std::string& mountPoint, uid_t uid, Make make)
{
    auto root = sysfs::openDirNoFollow(sysfs::At{AT_FDCWD, mountPoint, mountPoint});
    if (!root) {
        return std::unexpected(noTrash(mountPoint, root.error()));
    }
    auto trashes = ownFolder(root->get(), mountPoint, ".Trashes", 01333, uid, true,
                             Others::StickyIfWritable, make);
    if (!trashes) {
        return std::unexpected(noTrash(mountPoint, trashes.error()));
    }
    const std::string trashesPath = joinPath(mountPoint, ".Trashes");
    auto mine = ownFolder(trashes->get(), trashesPath, std::to_string(uid), 0700, uid, false,
                          Others::None, make);
    if (!mine) {
        return std::unexpected(noTrash(mountPoint, mine.error()));
    }
    return TrashFolder::adopt(volumeTrashPath(mountPoint, uid), std::move(*mine));
}

}  // namespace

std::expected<TrashFolder, Error> openVolumeTrash(const std::string& mountPoint, uid_t uid)
{
    return volumeTrash(mountPoint, uid, Make::IfMissing);
}

Error checkRecordedVolume(const std::string& mountPoint, uint64_t device, uid_t uid)
{
    const std::vector<std::string> mounts = mountPoints();
    if (std::find(mounts.begin(), mounts.end(), mountPoint) == mounts.end()) {
        return Error::make(mountPoint + " is not a mounted volume", ENOENT);
    }
    auto st = sysfs::lstat(mountPoint);
    if (!st) {
        return st.error();
    }
    if (static_cast<uint64_t>(st->st_dev) != device) {
        return Error::make("the volume mounted at " + mountPoint + " is not the one recorded",
                           EXDEV);
    }
    auto trash = volumeTrash(mountPoint, uid, Make::Never);
    return trash ? Error() : trash.error();
}

std::vector<VolumeTrash> existingVolumeTrashes(uid_t uid)
{
    std::vector<VolumeTrash> out;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& mount : mountPoints()) {
        auto trash = volumeTrash(mount, uid, Make::Never);
        if (!trash) {
            continue;
        }
        auto fd = trash->fd();
        if (!fd) {
            continue;
        }
        auto st = sysfs::fstat(*fd, trash->path());
        // A volume mounted twice has one Trash.
        if (!st || !seen.insert({st->st_dev, st->st_ino}).second) {
            continue;
        }
        out.push_back({mount, trash->path(), static_cast<uint64_t>(st->st_dev)});
    }
    return out;
}

std::vector<std::string> trashFolders(const std::string& home, uid_t uid)
{
    std::vector<std::string> trashes;
    if (!home.empty()) {
        trashes.push_back(joinPath(home, ".Trash"));
    }
    for (const VolumeTrash& v : existingVolumeTrashes(uid)) {
        trashes.push_back(v.path);
    }
    return trashes;
}

}  // namespace velkin
