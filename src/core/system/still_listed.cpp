#include "core/system/still_listed.h"

#include "core/fs/paths.h"

namespace velkin {

StillListed stillListed(const std::string& storeDir, const std::vector<MovedApp>& apps)
{
    StillListed out;
    if (apps.empty()) {
        return out;
    }
    auto home = homeDir();
    auto store = backgroundStore(storeDir, home ? *home : std::string());
    if (!store) {
        out.couldNotLook = store.error();
        return out;
    }
    if (!*store) {
        return out;
    }
    auto items = readBackgroundItems(**store);
    if (!items) {
        out.couldNotLook = items.error();
        return out;
    }
    for (const MovedApp& app : apps) {
        if (!backgroundItemsOf(*items, app.owner).empty()) {
            out.names.push_back(app.name);
        }
    }
    return out;
}

}  // namespace velkin
