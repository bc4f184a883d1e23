#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/fs/sysfs.h"
#include "core/trash/journal_lines.h"

namespace velkin {

// Whether an entry on disk is the item the journal speaks of: the one rule for the journal's
// readers, for put back and for the mover's last look before a rename.
//
// Device and inode come first, but an inode freed by a removal is often given to the next file
// made, so they alone never prove the item. What else there is depends on the file system:
// - APFS and HFS+ keep a time of birth (st_birthtime), and so do ext4 with 256-byte inodes (the
//   default; statx gives STATX_BTIME), btrfs, XFS v5 and tmpfs on recent kernels. Equal birth
//   times prove the item, whatever changed since; different ones prove another item.
// - ext4 made with `mkfs.ext4 -I 128`, ext2/3, some FAT/exFAT drivers and many FUSE and network
//   volumes keep none. Then, in the Trash:
//   - a breadcrumb, where one could be left (the volume keeps extended attributes; never on a
//     link on Linux), proves the item when it names this run and this original path, even after
//     a change (a file written into a moved folder changes the folder's change time); naming
//     anything else, or missing where the record says it was left, it proves another item;
//   - where none was left, the change time read right after the rename tells: the same, the
//     item; another, not. ext4's 128-byte inodes keep it to the second only, so a later file on
//     the freed inode made within that second passes for the item;
//   - with neither (an intent whose record a crash took, on an entry without a breadcrumb), nothing
//     tells it from a later file on its inode: Unsure, never taken for the item, never called
//     gone either.
// At the item's original path no breadcrumb is left and the change time has moved on, so without
// a birth time:
// - never moved (the mover's last look, an intent whose item did not go): device and inode are
//   all there is, and are taken for the item. What that can mistake is a new file on the freed
//   inode at that very path, which leaves nothing of the item in the Trash either way;
// - back already (by another put back, or by hand): only a breadcrumb of this very move that went
//   back with it (Finder and mv keep attributes) proves the item; else Unsure, and put back says
//   it is no longer in the Trash rather than back.
struct ItemIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<int64_t> bornNs{};
    // Read right after the rename and the breadcrumb; only where no birth time is kept.
    std::optional<int64_t> changedNs{};
    // What the breadcrumb of this very move says; empty when nothing is known of it.
    std::string run{};
    std::string originalPath{};
    // The record says the breadcrumb was left on it: without it now, it is another item.
    bool crumbLeft = false;

    static ItemIdentity of(const JournalRecord& record);
    static ItemIdentity of(const JournalIntent& intent);
    // What the mover looked at: device, inode and birth time only.
    static ItemIdentity of(const sysfs::Identity& looked);

    enum class Place {
        Trash,   // where the item was renamed to
        Listed,  // where it was listed, never moved
        Back,    // where it was listed, after its move
    };
    enum class Verdict { Same, Other, Unsure };
    // `found` is the identity of the entry `at`; its breadcrumb is read only when needed.
    Verdict matches(const sysfs::At& at, const sysfs::Identity& found, Place place) const;
};

}  // namespace velkin
