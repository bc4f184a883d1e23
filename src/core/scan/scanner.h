#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/scan/hit.h"

namespace velkin {

struct ScanOptions {
    bool IncludeAppBundle = false;  // the bundle itself as an "App" entry
    bool IncludeCaches = false;     // the user's Caches folder
    bool IncludeLogs = false;       // the user's Logs folder
};

// Returned, as this very value, when the dropped path is no directory ending in ".app".
inline const Error errNotAnApp = Error::make("not an app bundle");

// Finds what the bundle at `appPath` left in the user's and the machine's Library folders.
// The result is sorted by sortHits and every entry starts selected.
std::expected<std::vector<Hit>, Error> ScanApp(std::string_view appPath, const ScanOptions& opts);

// The token with every "/" replaced by "_", so that it stays within one listed folder.
std::string safeGlobToken(std::string_view t);

}  // namespace velkin
