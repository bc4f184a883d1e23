#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// Where a bookmark (NSURL's bookmark data, "book") pointed when it was made: its path and the
// display name it keeps, read from the bytes alone; nothing is resolved or looked up. The
// format (little-endian; a 'book' header whose offsets count from its end, tables of contents
// of key, offset and a reserved word; records of length, type and bytes; key 0x1004 the path's
// components as an array of offsets to UTF-8 strings, 0xf017 the display name) is as
// mac-alias documents it (mac-alias.readthedocs.io, "Mac Bookmark Format"). Every offset and
// count is checked against the data; at most 64 tables of 1,024 entries and 256 components,
// and a component that is empty, ".", ".." or holds a "/" or NUL makes it no path.
struct BookmarkTarget {
    std::string path;  // absolute, "/" and the components; empty when the bookmark has none
    std::string name;
};
std::optional<BookmarkTarget> bookmarkTarget(std::string_view data);

}  // namespace velkin
