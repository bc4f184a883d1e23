#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "sandboxfs.h"

namespace velkin::sandboxfs {

// Shown in the folder chooser.
inline constexpr const char* kChooserMessage =
    "Velkin needs access to this folder to move the selected items to the Trash.";

// The flow behind WithFolderWriteAccess once the registry could not vouch for `targetDir`
// (absolute and cleaned): direct probe, stored bookmark, then the folder chooser.
Error withFolderWriteAccess(const std::string& targetDir, std::string_view startDir,
                            const FolderAction& fn);

// A security-scoped bookmark for `dir`, through the native bridge.
std::expected<std::vector<unsigned char>, Error> createBookmarkForDir(const std::string& dir);
// Resolves a bookmark and starts access to its folder (left open until the process ends).
std::expected<std::string, Error> startAccessFromBookmark(const std::vector<unsigned char>& bm);

}  // namespace velkin::sandboxfs
