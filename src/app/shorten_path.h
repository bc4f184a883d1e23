#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkin::app {

// The display form of a path, at most `max` characters (code points) long: unchanged when it
// fits, otherwise its head, "…" and its tail, the tail one character longer when they differ.
// A byte that is not valid UTF-8 counts as one character and becomes U+FFFD when shortened.
std::string shortenPathMiddle(std::string_view s, std::size_t max);

}  // namespace velkin::app
