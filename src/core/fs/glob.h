#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// Patterns match a whole name: "*" any run (a leading "." included), "?" one character, "[...]"
// a class ("[!...]"/"[^...]" negated, ranges with "-"), "\" quotes the next character; case is
// significant. A malformed pattern matches nothing.

// The entries directly inside `dir` whose names match `pattern`, joined to `dir`, in ascending
// byte order of their names. A folder that cannot be listed gives no matches.
std::vector<std::string> listMatching(const std::string& dir, std::string_view pattern);

// listMatching in two steps, so that one listing serves several patterns: the names of the
// entries directly inside `dir`, in no particular order (none when it cannot be listed), and
// those of `names` that match `pattern`, in ascending byte order (none when it is malformed).
std::vector<std::string> listNames(const std::string& dir);

// An entry of a folder as it is itself: a link is neither a folder nor a file here.
struct DirEntry {
    std::string name;
    bool isDir = false;
    bool isFile = false;  // regular file
};
// At most `maxEntries` entries directly inside `dir`, in ascending byte order of their names
// (which ones when there are more is not defined); none when it cannot be listed.
std::vector<DirEntry> listEntries(const std::string& dir, size_t maxEntries);
// The same through a descriptor opened without following `dir`'s last element: none when it is
// a link, so a folder swapped for a link between a check and the listing leads nowhere else.
std::vector<DirEntry> listEntriesNoFollow(const std::string& dir, size_t maxEntries);
std::vector<std::string_view> filterNames(const std::vector<std::string>& names,
                                          std::string_view pattern);

}  // namespace velkin
