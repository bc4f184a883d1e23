#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velkin {

// Asked, after a rename into the Trash was refused for lack of permission, to obtain write access
// to a folder (the item's parent folder, then the Trash). What it achieves shows in the retry.
using FolderAccessRequest = std::function<void(const std::string& dir)>;

// ~/.Trash from HOME; neither created nor examined.
std::expected<std::string, Error> trashDir();

// The first destination in `dir` for an item named `base` that nothing occupies: `base`, then
// "<stem> (1)<ext>", "<stem> (2)<ext>", ... Links count as occupying their name.
std::expected<std::string, Error> uniqueTrashPath(const std::string& dir, std::string_view base);

// Moves each path into the Trash by renaming it, never replacing anything there. Returns the
// paths the system still refused after the access requests (and those named "." or "/"); an
// error ends the run early, leaving earlier moves done.
std::expected<std::vector<std::string>, Error> moveToTrash(const std::vector<std::string>& paths,
                                                           const FolderAccessRequest& requestAccess);

}  // namespace velkin
