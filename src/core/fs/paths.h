#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velkin {

// Lexical path handling on UTF-8 strings with "/" as separator. Nothing here touches the disk
// except absPath (current folder) and the environment lookups.

// Lexically cleaned form: no "." or ".." elements, no doubled or trailing "/"; "" becomes ".".
std::string cleanPath(std::string_view p);
// Joins the non-empty elements with "/" and cleans the result; all empty gives "".
std::string joinPath(std::string_view a, std::string_view b);
std::string joinPath(std::string_view a, std::string_view b, std::string_view c);
// Last element: trailing "/" dropped first; "" gives "."; only slashes give "/".
std::string baseName(std::string_view p);
// Everything before the last element, cleaned; "." when there is no "/".
std::string parentDir(std::string_view p);
// True when `s` names one entry inside a folder: not empty, not "." or "..", no "/" and no NUL
// (which the system would cut the path at). Names read from files are joined to a folder only
// in this form, so that they cannot lead out of it.
bool isPlainElement(std::string_view s);
// From the last "." of a base name to its end (dot included), or "" when there is none.
std::string_view extension(std::string_view base);
// Joined to the current folder when relative, then cleaned.
std::expected<std::string, Error> absPath(std::string_view p);

// The user's home folder, from HOME; fails with "$HOME is not defined" when unset or empty and
// with "$HOME is not absolute" when it does not start with "/".
std::expected<std::string, Error> homeDir();
// The per-user configuration folder: ~/Library/Application Support on macOS; elsewhere
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::expected<std::string, Error> userConfigDir();

}  // namespace velkin
