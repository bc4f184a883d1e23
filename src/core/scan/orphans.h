#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/scan/hit.h"
#include "core/scan/known_apps.h"
#include "core/scan/scanner.h"

namespace velkin {

// A leftover of an app that is no longer installed.
struct OrphanFind {
    Hit hit;
    std::string identifier;  // the identifier the entry is named for, as the disk spells it
};

struct OrphanOptions {
    // What "now" is when ages are told; the clock's when left at the epoch.
    std::chrono::system_clock::time_point now{};
    // Quiet for longer than this, an item may start ticked.
    int quietDays = 30;
    // The copies of apps the system knows beyond the Applications folders (systemKnownApps()
    // for the machine's own); none when empty.
    KnownApps knownApps{};
};

// Finds what apps that are no longer installed left in the Library folders of `roots`: entries
// named like an identifier (<id>, <id>.plist, <id>.savedState, <id>.binarycookies, <id>.sfl*,
// group.<id>, <teamid>.<id>, ByHost/<id>.<host>.plist, launchd jobs, helper tools, and
// containers, named or known by their metadata file) in the places a drop scan searches, that
// no app in `roots.applications` or `opts.knownApps` owns (OrphanOwners). Only what macOS or
// the app rebuilds (caches, logs, HTTP storage, WebKit data, saved window state) and has been
// quiet for `quietDays` (by the times within the walk that measures it) starts ticked; every
// find says why. Lists nothing, and fails saying why, when the
// installed apps could not all be looked at, or a known copy of an app whose data is found is on
// a volume that is not mounted. Grouped by identifier, each group in sortHits order.
// Fails with errCancelled once `control.stop` is requested.
std::expected<std::vector<OrphanFind>, Error> scanOrphans(const ScanRoots& roots,
                                                          const ScanControl& control = {},
                                                          const OrphanOptions& opts = {});

// Decides again, just before a move, whose each find is: for each find in order, empty when it
// is still nobody's, else why it stays ("com.acme.Foo has an owner now: ..."). When the installed
// apps cannot all be looked at, every find stays; so does one whose owner `opts.knownApps`
// cannot tell.
std::vector<std::string> recheckOrphans(const std::vector<OrphanFind>& finds,
                                        const ScanRoots& roots, const OrphanOptions& opts = {});

}  // namespace velkin
