#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/fs/sysfs.h"
#include "core/trash/journal_lines.h"

namespace velkin {

// A note left on each item in the Trash, as an extended attribute of the item itself: where it
// came from and the run that moved it, so that it can be put back even when the journal is lost.
struct Breadcrumb {
    std::string originalPath;
    std::string run;
};

// "user.velkin.origin" on Linux, "org.velkin.origin" on macOS.
const std::string& breadcrumbName();

// Leaves the breadcrumb on the entry; false where the file system or its permissions do not
// allow it (a link on Linux, a file system without attributes), which never stops a move.
bool leaveBreadcrumb(const sysfs::At& item, const Breadcrumb& crumb);
// The breadcrumb on the entry; nothing when it has none, or one that is not ours.
std::optional<Breadcrumb> readBreadcrumb(const sysfs::At& item);
// Takes it off again, so that an item put back is as it was.
void removeBreadcrumb(const sysfs::At& item);

// The items directly in the Trash folder `trashDir` that carry a breadcrumb, as records that
// putBack takes: run and original path from the breadcrumb, identity as found now, numbered in
// the order of their names.
std::vector<JournalRecord> recordsFromBreadcrumbs(const std::string& trashDir);

}  // namespace velkin
