#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velkin::sandboxfs {

// The bookmark store: folder path to the security-scoped bookmark the user granted for it, kept
// in <user config dir>/sandboxfs/bookmarks.json. Loaded on first use, once per process; a
// missing or damaged file gives an empty store and is left alone until the next save.
//
// Saves from several processes at once keep each other's grants: each save takes a lock on
// bookmarks.json.lock beside the file, reads the file again, merges this run's grants into it
// and replaces it whole. A file that cannot be read at all (larger than the cap, not a regular
// file, unreadable) loads as an empty store and is never replaced; the grants of the run then
// live in memory only.

// The largest bookmark file read: a few thousand grants.
inline constexpr std::size_t kBookmarkFileMaxBytes = std::size_t{4} << 20;

// The stored bookmark bytes for exactly `dir`, or none.
std::vector<unsigned char> getBookmark(const std::string& dir);
// Stores the bookmark for `dir` and rewrites the file. Failures to write are not reported: the
// grant then lives in memory for the rest of the run.
void saveBookmark(const std::string& dir, const std::vector<unsigned char>& data);

// Test hook: drops the store so the next use loads the file again, as a new process would.
void resetBookmarksForTesting();

}  // namespace velkin::sandboxfs
