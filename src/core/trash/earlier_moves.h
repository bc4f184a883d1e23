#pragma once

#include <string>
#include <unordered_map>

#include "core/error.h"
#include "core/trash/trash_folder.h"

namespace velkin {

// The items one run has moved, to tell whether a later item that is no longer at its path went
// into the Trash with one of them (ticked twice, or inside a folder moved before it).
class EarlierMoves {
public:
    // `path` (cleaned) now has the name `trashName` in `trash`, which outlives this object.
    void add(const std::string& path, const std::string& trashName, TrashFolder& trash);

    enum class Verdict {
        MovedWithIt,   // found in its place inside an earlier item, now in the Trash
        CrossedALink,  // it was reached through a link that has gone to the Trash since
        NotThere,      // below no earlier item, or not found where it would be
    };
    // Looks for the item at `path` (cleaned) in the Trash without following any link: below the
    // nearest earlier item first, then below those further up.
    Verdict find(const std::string& path) const;

private:
    std::unordered_map<std::string, std::pair<std::string, TrashFolder*>> moved_;
};

}  // namespace velkin
