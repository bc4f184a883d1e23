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
// - APFS and HFS+ keep a time of birth (st_birthtime), and so does ext4 with 256-byte inodes
//   (the default; statx gives STATX_BTIME), as do btrfs, XFS v5 and tmpfs on recent kernels.
//   Equal birth times prove the item; different ones prove another item, whatever else agrees.
// - ext4 made with `mkfs.ext4 -I 128`, ext2/3, FAT/exFAT through some drivers, and many FUSE and
//   network volumes keep none. Then the change time read right after the rename (and the
//   breadcrumb) proves the item while nothing has touched it since; and the breadcrumb, where
//   the volume keeps extended attributes (not on a link on Linux, not on some FUSE, network or
//   FAT volumes), proves it when it names this run and this original path, even after a change
//   (a file written into a moved folder changes the folder's change time). A breadcrumb naming
//   anything else proves another item.
//   A breadcrumb the record says was left and that is missing now proves another item too.
// - Where no breadcrumb was left (a link, a volume without attributes), the change time alone
//   tells: the same, it is the item; another, it is not. ext4's 128-byte inodes keep times to the
//   second only, so a later file on the freed inode made within that second passes for the item.
// - With no birth time, a change time that differs and no breadcrumb, it is another item. With
//   no birth time, no change time recorded (an intent whose record a crash took, a journal from
//   before change times) and no breadcrumb, nothing tells it from a later file on its inode:
//   Unsure, which is never taken for the item and never called gone either.
// At the item's original path no breadcrumb is left and the change time has moved on:
// - never moved (the mover's last look, an intent whose item did not go): without a birth time,
//   device and inode are all there is, and are taken for the item. What that can mistake is a new
//   file on the freed inode at that very path, which leaves nothing of the item in the Trash
//   either way;
// - back already (by another put back, or by hand): without a birth time, only a breadcrumb of
//   this very move that went back with it (Finder and mv keep attributes) proves the item; else
//   Unsure, and put back says it is no longer in the Trash rather than back.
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
