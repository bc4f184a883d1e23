#pragma once

#include <string>
#include <string_view>

namespace velkin::sandboxfs {

// `s` in double quotes, with backslash escapes for quotes, backslashes, control and other
// invisible characters and bytes that are not UTF-8, so a path reads unambiguously in a message.
std::string quote(std::string_view s);

}  // namespace velkin::sandboxfs
