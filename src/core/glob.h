#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// True when the whole of `name` matches `pattern`: "*" any run (a leading "." included), "?"
// one character, "[...]" a class ("[!...]"/"[^...]" negated, ranges with "-"), "\" quotes the next
// character; case is significant. A malformed pattern matches nothing.
bool globMatch(std::string_view pattern, std::string_view name);

// The entries directly inside `dir` whose names match `pattern`, joined to `dir`, in ascending
// byte order of their names. A folder that cannot be listed gives no matches.
std::vector<std::string> listMatching(const std::string& dir, std::string_view pattern);

}  // namespace velkin
