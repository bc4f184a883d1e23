#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/orphans.h"

namespace velkin {

// The identifier of the app an entry's identifier stands for, as the disk spells it: without
// a team's "<TEAMID>." or "group."/"groups." before it, and without the parts an app's helpers
// and extensions add after it (".fileprovider", ".helper", ".loginhelper", ".launcher"...), as
// long as three elements stay. "ABCDE12345.group.com.x.Y.FileProvider" stands for "com.x.Y".
std::string appIdentifierOf(std::string_view identifier);

// A name a person reads, made of the identifier alone: its last element, or the one before when
// the last is a word apps end with ("client", "app", "mac", "desktop"...), separators as spaces
// and the first letter capital. "com.spotify.client" is "Spotify", "org.kite.kite-app" "Kite".
std::string readableAppName(std::string_view identifier);

// A name one find tells of its app, and how good it is: the smaller `rank`, the better.
struct OrphanNameHint {
    std::string name;  // empty: none
    int rank = 0;
};

// The leftovers of one removed app.
struct OrphanGroup {
    std::string identifier;  // the app's identifier (appIdentifierOf), as the disk spells it
    std::string name;        // the best name found, else readableAppName of `identifier`
    std::vector<OrphanFind> finds;  // in the order given, each with its own identifier
};

// Folds `finds` into one group per app: identifiers equal under nameKey after appIdentifierOf,
// and those that extend another group's at "." (a helper "com.x.Y.agent" under "com.x.Y"),
// where that one has three elements at least. Groups come in the order of their first find;
// each is named by the best hint of its finds (`hint` may be empty: names from identifiers).
std::vector<OrphanGroup> groupOrphans(
    std::vector<OrphanFind> finds,
    const std::function<OrphanNameHint(const OrphanFind&)>& hint = {});

// What a find on disk tells of its app's name: a launchd job's program inside "<Name>.app"
// (rank 1), else a program whose file name is no identifier (rank 2). Reads one property list,
// bounded as every job is read; nothing for any other find.
OrphanNameHint orphanNameHint(const OrphanFind& find);

// The words a row shows beside a leftover's name: its reason without the clause its group
// already says ("no installed app has the identifier ..."), e.g. "unchanged for 4 months;
// check first".
std::string orphanRowNote(std::string_view reason);

}  // namespace velkin
