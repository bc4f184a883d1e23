#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"

namespace velkin {

// True when a status query that follows links succeeds; dangling links and paths that cannot
// be examined give false.
bool pathExists(const std::string& path);
// Same test, as the window's background pass uses it.
bool fileExists(const std::string& path);

// Bytes in the file or tree at `path`. Links below the root are counted as themselves and never
// followed; unreadable subtrees are skipped silently. Fails only when `path` itself cannot be
// examined.
std::expected<int64_t, Error> dirOrFileSize(const std::string& path);

}  // namespace velkin
