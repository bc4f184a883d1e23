#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velkin {

// A copy of an app that the system knows, wherever it is: on macOS, one Launch Services has
// registered, on an external disk as well.
struct KnownCopy {
    std::string path;
    // Set to the volume the copy is on when that volume is not mounted: the copy may be
    // installed, and whether it is cannot be seen.
    std::string missingVolume;
};

// The copies of apps with exactly `identifier` that the system knows and that are there or on a
// volume that is not mounted (records of apps since deleted are left out), or why it could not
// be asked. Left empty, nothing is known beyond the folders of apps looked at.
using KnownApps =
    std::function<std::expected<std::vector<KnownCopy>, Error>(std::string_view identifier)>;

// Launch Services on Apple builds; empty elsewhere.
KnownApps systemKnownApps();

}  // namespace velkin
