#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>

#include "error.h"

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

// Decodes a property list chosen by content: binary when it starts with "bplist", else XML,
// else (when the content is no XML property list) the old-style text form. A root that is not
// a dictionary is an error. Bounded in time and memory for any input.
std::expected<PlistDict, Error> decodePlist(std::span<const std::byte> data);

}  // namespace velkin
