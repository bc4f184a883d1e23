#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/scan/app_identity.h"
#include "core/scan/folder_listing.h"

namespace velkin {

// The keys of an app's identifiers, names, helper labels and groups (not its process names)
// that a folder's entries are first filtered by: an entry is a candidate of the app when its key
// contains one of them. Only those that contain no other are kept (com.x.app, not
// com.x.app.helper): a key that contains the longer one contains the shorter one too.
std::vector<std::string> listingTokens(const AppIdentity& identity);

// The apps of one drop and, per folder listing, each app's candidates, found for all the apps
// known at the time in one pass over the listing. An app added after a listing was matched has
// it matched again for the apps added since.
class DropTokens {
public:
    // Adds an app by its listing tokens; returns its number.
    size_t add(std::vector<std::string> tokens);

    // Indices, ascending, of the entries of `listing` whose key contains one of the tokens of
    // app `app`. `listing` must stay where it is while this lives (FolderListings keeps it).
    const std::vector<uint32_t>& candidates(const Listing& listing, size_t app);

private:
    struct Matched {
        size_t apps = 0;                         // the apps matched so far
        std::vector<std::vector<uint32_t>> of;  // per app
    };

    std::vector<std::vector<std::string>> tokens_;  // per app
    std::unordered_map<const Listing*, Matched> matched_;
};

}  // namespace velkin
