#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velkin::sandboxfs {

// Folder path to Base64 bookmark text, in byte order of the paths.
using BookmarkMap = std::map<std::string, std::string>;

// The bookmark file's text: "{", one line per member indented by two spaces, "}" with no line
// break after it. "<", ">", "&", U+2028 and U+2029 are escaped, bytes that are not UTF-8 become
// U+FFFD.
std::string encodeBookmarkFile(const BookmarkMap& bookmarks);

// The name under which `path` stands in the file: bytes that are not UTF-8 become U+FFFD, so two
// paths may share one name.
std::string memberName(std::string_view path);

// Reads one JSON object of string values (or the literal null, giving an empty map). Anything
// else, including duplicate names, nesting and invalid UTF-8, gives nothing.
std::optional<BookmarkMap> decodeBookmarkFile(std::string_view text);

}  // namespace velkin::sandboxfs
