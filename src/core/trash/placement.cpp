#include "core/trash/placement.h"

#include <algorithm>
#include <cerrno>

#include "core/trash/no_replace.h"

namespace velkin {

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
        Error err = renameNeverReplacing(item, st, dest);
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
