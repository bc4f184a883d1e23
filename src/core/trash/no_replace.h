#pragma once

#include <sys/stat.h>

#include "core/error.h"
#include "core/fs/sysfs.h"

namespace velkin {

// Renames the entry `item` (whose own status is `st`) to `dest`, never replacing anything there:
// a taken `dest` fails with EEXIST. Where the file system cannot refuse an existing destination
// in the rename itself (NFS, some FUSE and network file systems answer EINVAL or ENOTSUP), a file
// gets its new name by link and loses the old one by unlink, and a folder is renamed after a look
// that the name is free. The mover and put back both go through here.
Error renameNeverReplacing(const sysfs::At& item, const struct stat& st, const sysfs::At& dest);

}  // namespace velkin
