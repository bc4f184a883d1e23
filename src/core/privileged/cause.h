#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <string>

#include "core/error.h"

namespace velkin::privileged {

// After the system refused renaming an item out of its folder for lack of permission: whether
// the refusal comes from who owns them, which only an administrator can overcome. Then the item
// goes to the privileged helper, never to the folder chooser, which grants nothing there. True
// when the folder belongs to someone other than `uid`, or the item is a folder that does. A
// refusal in the user's own folder comes from elsewhere (its mode, a lock, the system's privacy
// protection): where choosing a folder can help, the chooser is asked.
bool ownedBeyondTheUser(const struct stat& folder, const struct stat& item, uid_t uid);

// The same looked up on the disk for `path` (absolute and clean): its folder opened without
// following links, the item itself not followed.
std::expected<bool, Error> needsAdministrator(const std::string& path, uid_t uid);

}  // namespace velkin::privileged
