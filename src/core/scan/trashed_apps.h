#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/scan/drop.h"
#include "core/scan/scanner.h"

namespace velkin {

// An app its user dragged to a Trash, still there with its whole identity.
struct TrashedApp {
    std::string path;        // the bundle in the Trash
    std::string identifier;  // its bundle identifier as written, or empty
    // Another copy of the identifier among the installed apps (an update moved the old copy
    // to the Trash), or empty.
    std::string copyInstalled;
};

// The bundles directly in each folder of `trashes` (the home's ~/.Trash, each volume's
// .Trashes/<uid>), at most a few thousand per folder, in the order given and by name, each with
// whether another copy of its identifier is installed in `roots.applications` (indexed as the
// orphan scan indexes them).
std::vector<TrashedApp> trashedApps(const std::vector<std::string>& trashes,
                                    const ScanRoots& roots);

// The trashed apps' paths, in order.
std::vector<std::string> trashedPaths(const std::vector<TrashedApp>& apps);

// Scans `dropped` (planDrop of trashedPaths) exactly as a drop of them is, except that the
// bundle itself is not a find (it is in the Trash already) and nothing of an app of `apps` with
// another copy installed starts ticked ("another copy is installed: <path>").
Error scanTrashed(const std::vector<DroppedApp>& dropped, const std::vector<TrashedApp>& apps,
                  const DropOptions& options, const DropControl& control);

}  // namespace velkin
