// Writing a small file whole: a crash or a full disk leaves the old file or the new one, never
// a torn one.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

#include "core/error.h"

namespace velkin {

// A new file beside `path`, ".<name>.XXXXXX", holding `text` with `mode`, synced; its name. On
// failure nothing of it is left.
std::expected<std::string, Error> writeTempBeside(const std::string& path, const std::string& text,
                                                  mode_t mode);

// Makes what was renamed in `dir` durable; a folder that cannot be synced is left as it is.
void syncFolder(const std::string& dir);

// Replaces `path` whole by `text` with `mode`: the temporary file renamed over it (a link in its
// place is replaced itself, never what it leads to), then the folder synced.
Error replaceFileWhole(const std::string& path, const std::string& text, mode_t mode);

}  // namespace velkin
