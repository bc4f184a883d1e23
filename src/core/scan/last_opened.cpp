#include "core/scan/last_opened.h"

#include <sys/stat.h>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {

LastOpened preferencesChanged(const std::string& home, std::string_view identifier)
{
    LastOpened out;
    if (home.empty() || identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos ||
        identifier.find('\0') != std::string_view::npos) {
        return out;
    }
    const std::string id(identifier);
    const std::string library = joinPath(home, "Library");
    const std::string container = joinPath(library, "Containers", id);
    // An app writes its preferences when it runs; its container's folder changes with them.
    for (const std::string& path :
         {joinPath(library, "Preferences", id + ".plist"), container,
          joinPath(joinPath(container, "Data/Library"), "Preferences", id + ".plist")}) {
        const auto st = sysfs::lstat(path);
        if (st && (S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)) && st->st_mtime > out.time) {
            out.time = st->st_mtime;
            out.basis = LastOpened::Basis::Preferences;
        }
    }
    return out;
}

LastOpenedLookup preferencesLastOpened(std::string home)
{
    return [home = std::move(home)](const std::vector<LastOpenedQuery>& apps) {
        std::vector<LastOpened> out;
        out.reserve(apps.size());
        for (const LastOpenedQuery& app : apps) {
            out.push_back(preferencesChanged(home, app.identifier));
        }
        return out;
    };
}

}  // namespace velkin
