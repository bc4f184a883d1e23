#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/scan/appmeta.h"

namespace velkin {

// The lower-cased, non-empty elements of a path.
std::vector<std::string> splitPathSegments(std::string_view p);

// True when some element of `path` is named after the application: a name token (or the token
// followed by ".settings"), the bundle identifier (alone or followed by ".", "-" or "_"), the
// vendor prefix "com.<vendor>." followed by the name's last word, or the product part.
// `base` is the bundle's file name without its extension.
bool matchesApp(std::string_view path, const AppMeta& meta, std::string_view base);

}  // namespace velkin
