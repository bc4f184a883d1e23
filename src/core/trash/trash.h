#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/trash/journal.h"

namespace velkin {

// Asked, after a rename into the Trash was refused for lack of permission, to obtain write access
// to a folder (the item's parent folder, then the Trash). What it achieves shows in the retry.
using FolderAccessRequest = std::function<void(const std::string& dir)>;

// ~/.Trash from HOME; neither created nor examined.
std::expected<std::string, Error> trashDir();

// The first destination in `dir` for an item named `base` that nothing occupies: `base`, then
// "<stem> (1)<ext>", "<stem> (2)<ext>", ... Links count as occupying their name. A look at a
// name that fails for another reason than "does not exist" is an error. Only a guide: the mover
// itself takes the name in the rename, which is the only look that cannot be overtaken.
std::expected<std::string, Error> uniqueTrashPath(const std::string& dir, std::string_view base);

// One item to move, as the scan listed it.
struct MoveItem {
    std::string path;
    std::string kind{};  // kind, scope and size only go into the journal
    std::string scope{};
    int64_t sizeBytes = 0;
};

struct MoveOptions {
    // Asked for folder access after a permission refusal; may be empty.
    FolderAccessRequest requestAccess{};
    // Told of every successful move; may be null.
    MoveJournal* journal = nullptr;
    // Called on the mover's thread after each item with the items done so far and the total.
    std::function<void(size_t done, size_t total)> progress{};
    // Checked before each item: once a stop is requested the items not yet tried stay where
    // they are and the run ends with `stopped` set.
    std::stop_token stop{};
};

struct MoveOutcome {
    // Paths moved into the Trash, in input order.
    std::vector<std::string> moved;
    // Paths the system still refused after the access requests, and those named "." or "/".
    std::vector<std::string> failedPerm;
    // Paths left where they are for a reason of their own, while the run went on.
    struct NotMoved {
        std::string path;
        Error reason;
    };
    std::vector<NotMoved> notMoved;
    // True when the run ended early because a stop was requested.
    bool stopped = false;
    // The first failure to journal a move: that move happened but cannot be undone.
    Error journalError;
};

// Moves each item into ~/.Trash by renaming it, runs synchronously on the caller's thread and
// never replaces anything in the Trash. What moves is the entry listed: the item's folder is
// opened without following any symbolic link, and the item itself, when it is a link, moves as
// the link. The Trash is made (0755) when missing and refused when it is a link.
//
// Per item: a permission refusal leads to two access requests (the item's folder, then the
// Trash) and one retry from the name refused; refused again, it goes to failedPerm. A path with
// a NUL byte, a path crossing a symbolic link, or an item for which no name in the Trash is free
// or fits goes to notMoved with the reason, and the run goes on. An item no longer at its path
// counts as moved when it is found in its place inside an earlier item of this run, now in the
// Trash. Anything else (another volume, an item that vanished, an I/O error) ends the run with
// "move <path> to Trash: <cause>", leaving earlier moves done.
std::expected<MoveOutcome, Error> moveToTrash(const std::vector<MoveItem>& items,
                                              const MoveOptions& options);

// The same for bare paths; returns the paths left where they are, in input order: failedPerm,
// and the items of notMoved too, since this form has no other list for them.
std::expected<std::vector<std::string>, Error> moveToTrash(
    const std::vector<std::string>& paths, const FolderAccessRequest& requestAccess);

}  // namespace velkin
