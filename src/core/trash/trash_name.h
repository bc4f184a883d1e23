#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace velkin {

inline constexpr size_t kNoNameLimit = std::numeric_limits<size_t>::max();

// The name that the mover tries with counter `n` for an item named `base`: `base` itself for 0,
// else "<stem> (<n>)<ext>", where `ext` is the last extension ("archive.tar (1).gz"). When the
// name would take more than `maxBytes` bytes, the stem is cut at a UTF-8 character boundary to
// fit and the extension kept; an extension too long to keep is cut with the rest. Empty when not
// even one character of the name fits beside the counter.
std::string trashName(std::string_view base, int n, size_t maxBytes = kNoNameLimit);

// The longest start of `s` that takes at most `maxBytes` bytes and does not end inside a UTF-8
// sequence.
std::string_view cutUtf8(std::string_view s, size_t maxBytes);

}  // namespace velkin
