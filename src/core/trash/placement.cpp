#include "core/trash/placement.h"

#include <algorithm>
#include <cerrno>

namespace velkin {

namespace {

bool unsupported(const Error& err)
{
    const int c = err.code();
    return c == EINVAL || c == ENOSYS || c == ENOTSUP || c == EOPNOTSUPP;
}

// For a file system that cannot refuse an existing destination in the rename itself (NFS, some
// FUSE and network file systems). Taken names come back as EEXIST.
//
// Anything but a folder gets its new name by link and loses the old one by unlink: link never
// replaces. A folder is renamed, after a look that the name is free; should something appear
// under that name in the instant between, the rename still refuses a file, a link or a folder
// with anything in it. What remains possible is replacing an empty folder made in that instant.
Error placeWithoutNoReplace(const sysfs::At& item, const struct stat& st, const sysfs::At& dest)
{
    auto there = sysfs::lstatAt(dest);
    if (there) {
        return Error::fromErrno(EEXIST, "rename", item.path, dest.path);
    }
    if (!there.error().isNotFound()) {
        return there.error();
    }
    if (S_ISDIR(st.st_mode)) {
        Error err = sysfs::renameAt(item, dest);
        const int c = err.code();
        if (c == ENOTEMPTY || c == ENOTDIR) {
            return Error::fromErrno(EEXIST, "rename", item.path, dest.path);
        }
        return err;
    }
    if (Error err = sysfs::linkAt(item, dest)) {
        return err;
    }
    Error err = sysfs::unlinkAt(item);
    if (!err || err.isNotFound()) {
        // Gone meanwhile by other hands: the name in the Trash is what is left of it.
        return {};
    }
    // The item keeps its old name; take back the new one, if it is still ours, so that the item
    // is not in two places.
    if (auto now = sysfs::lstatAt(dest);
        now && now->st_dev == st.st_dev && now->st_ino == st.st_ino) {
        (void)sysfs::unlinkAt(dest);
    }
    return err;
}

}  // namespace

Placement placeInTrash(const sysfs::At& item, const struct stat& st, TrashFolder& trash,
                       NameState& state)
{
    const std::string base = item.name;
    for (;;) {
        if (state.next > kMaxCounter) {
            return {Placement::Result::NoName,
                    {},
                    Error::make("every name for " + base + " in the Trash up to counter " +
                                    std::to_string(kMaxCounter) + " is taken",
                                EEXIST)};
        }
        std::string name = trashName(base, state.next, state.maxBytes);
        if (name.empty()) {
            return {Placement::Result::NoName,
                    {},
                    Error::make("no name for " + base + " fits in the Trash", ENAMETOOLONG)};
        }
        const sysfs::At dest = trash.at(name);
        // The rename itself is the look for a free name: the Trash's entries may not be readable
        // (macOS without Full Disk Access) while renaming into it works.
        Error err = sysfs::renameAtNoReplace(item, dest);
        if (err && unsupported(err)) {
            err = placeWithoutNoReplace(item, st, dest);
        }
        if (!err) {
            ++state.next;
            return {Placement::Result::Moved, std::move(name), {}};
        }
        if (err.code() == EEXIST) {
            ++state.next;
            continue;
        }
        if (err.code() == ENAMETOOLONG) {
            // Shorter each time, so this ends; the file system's own limit usually fits at once.
            state.maxBytes = std::min(name.size() - 1, trash.nameMax());
            continue;
        }
        return {
            err.isPermission() ? Placement::Result::Refused : Placement::Result::Failed, {}, err};
    }
}

}  // namespace velkin
