#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// When an app was last opened, and what says so.
struct LastOpened {
    enum class Basis {
        Unknown,      // nothing tells
        Used,         // the system's own record of use (Spotlight's kMDItemLastUsedDate)
        Preferences,  // the newest change of the app's preferences: a guess, and labelled so
    };
    time_t time = 0;
    Basis basis = Basis::Unknown;
};

// An app asked about: its bundle's path and identifier.
struct LastOpenedQuery {
    std::string path;
    std::string identifier;
};

// When each of `apps` was last opened, in their order: one call for all of them, so that a
// system that keeps a record of use is asked once, never once per app.
using LastOpenedLookup =
    std::function<std::vector<LastOpened>(const std::vector<LastOpenedQuery>& apps)>;

// The newest change of the preferences of the app with `identifier` under `home`:
// Library/Preferences/<id>.plist, and its container (Library/Containers/<id>, with the
// preferences inside it). Looked at without following links; Unknown when none is there or
// the identifier is no plain file name.
LastOpened preferencesChanged(const std::string& home, std::string_view identifier);

// On Apple builds Spotlight's record of use, one query for every app, and the preferences of
// an app Spotlight has no date for; elsewhere the preferences alone.
LastOpenedLookup systemLastOpened(std::string home);

// The preferences alone (preferencesChanged for each app).
LastOpenedLookup preferencesLastOpened(std::string home);

}  // namespace velkin
