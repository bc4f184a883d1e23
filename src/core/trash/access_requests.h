#pragma once

#include <set>
#include <string>

#include "core/trash/trash.h"

namespace velkin {

// The folder-access requests of one move or put back. The user's "no" is an answer: a folder
// declined once is not asked for again in the same run.
class AccessRequests {
public:
    explicit AccessRequests(const FolderAccessRequest& request) : request_(request) {}

    // Asks for the item's folder, then the Trash; false when the user declines either, now or
    // earlier in the run. Another failure to ask is no answer: the retry shows what came of it.
    bool ask(const std::string& itemDir, const std::string& trashDir);

private:
    const FolderAccessRequest& request_;
    std::set<std::string> declined_;
};

}  // namespace velkin
