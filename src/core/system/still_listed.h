#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/system/background_items.h"

namespace velkin {

// One moved app as the background-items store may still list it.
struct MovedApp {
    std::string name;  // as the user knows it
    BackgroundOwner owner;
};

struct StillListed {
    // The apps the store still lists, in the order given; each once.
    std::vector<std::string> names;
    // Why the store could not be read (its folder refused without Full Disk Access, a damaged
    // store); `names` is empty then.
    Error couldNotLook;
};

// Reads the newest store of `storeDir`, or before macOS 13 the user's own (see backgroundStore;
// the home from HOME), and finds the records of each app. No store at all lists nothing.
// Never writes the store.
StillListed stillListed(const std::string& storeDir, const std::vector<MovedApp>& apps);

}  // namespace velkin
