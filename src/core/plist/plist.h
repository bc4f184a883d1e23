#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>

#include "core/error.h"

namespace velkin {

enum class PlistForm { Binary, Xml, OpenStep };

// The top level of a property list whose root is a dictionary. Only string members are kept:
// members of any other type are left out, as the readers of Info.plist treat them as absent.
struct PlistDict {
    PlistForm form = PlistForm::Xml;
    std::map<std::string, std::string> strings;
};

// Upper bound on the size of a property list we decode; far above any real Info.plist.
inline constexpr size_t kMaxPlistBytes = 8 * 1024 * 1024;
// Deepest nesting of arrays and dictionaries we accept (the root counts as 1). Real Info.plist
// files stay below 10; the limit keeps hostile nesting from exhausting the stack.
inline constexpr int kMaxPlistDepth = 256;

// Decodes a property list chosen by content: binary when it starts with "bplist", else XML,
// else (when the content is no XML property list) the old-style text form. Text may be UTF-8
// or UTF-16 (byte-order mark, or for XML the "<" pattern of UTF-16 without one). A root that
// is not a dictionary is an error, and so is anything malformed anywhere in the document.
// Bounded in time and memory for any input; never throws.
std::expected<PlistDict, Error> decodePlist(std::span<const std::byte> data);

}  // namespace velkin
