#pragma once

#include <sys/stat.h>

#include <string>

#include "core/error.h"
#include "core/fs/sysfs.h"
#include "core/trash/trash_folder.h"
#include "core/trash/trash_name.h"

namespace velkin {

// Far beyond any real pile of same-named items; only a broken or hostile Trash gets here.
inline constexpr int kMaxCounter = 10000;

// What one run knows about the names for one base name: the counter worth trying next (every
// name below it was taken when last tried) and the longest name the Trash took.
struct NameState {
    int next = 0;
    size_t maxBytes = kNoNameLimit;
};

struct Placement {
    enum class Result {
        Moved,    // `name` is the item's name in the Trash now
        NoName,   // no name could be had (all taken, or none fits); `err` says which
        Refused,  // a permission refusal; `state.next` still points at the name refused
        Failed,   // any other failure, `err`
    };
    Result result;
    std::string name;
    Error err;
};

// Renames the entry `item` (whose own status is `st`) into the open Trash folder under the first
// name from `state.next` on that nothing occupies, and never replaces anything there. `state`
// moves on past the names found taken and past the one taken now. The Trash must be open.
Placement placeInTrash(const sysfs::At& item, const struct stat& st, TrashFolder& trash,
                       NameState& state);

}  // namespace velkin
