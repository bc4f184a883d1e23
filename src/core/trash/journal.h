#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace velkin {

// One item that the mover has just renamed into the Trash.
struct MovedItem {
    std::string originalPath;  // where it was, as listed
    std::string trashPath;     // where it is now, in the Trash
    std::string kind;          // as the scan recorded it
    std::string scope;
    int64_t sizeBytes = 0;  // measured by the scan
    uint64_t device = 0;    // of the item itself, not of what a link points to
    uint64_t inode = 0;
};

// Told of every successful move, so that it can be undone later. The mover calls it on its own
// thread right after each rename and before it goes on; a failure is reported in the move's
// outcome but never stops or undoes the move.
class MoveJournal {
public:
    virtual ~MoveJournal() = default;
    virtual Error recordMove(const MovedItem& item) = 0;
};

}  // namespace velkin
