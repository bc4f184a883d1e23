#include "core/trash/no_replace.h"

#include <cerrno>

namespace velkin {

namespace {

bool unsupported(const Error& err)
{
    const int c = err.code();
    return c == EINVAL || c == ENOSYS || c == ENOTSUP || c == EOPNOTSUPP;
}

// Taken names come back as EEXIST.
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
        // Gone meanwhile by other hands: the new name is what is left of it.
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

Error renameNeverReplacing(const sysfs::At& item, const struct stat& st, const sysfs::At& dest)
{
    Error err = sysfs::renameAtNoReplace(item, dest);
    if (err && unsupported(err)) {
        err = placeWithoutNoReplace(item, st, dest);
    }
    return err;
}

}  // namespace velkin
