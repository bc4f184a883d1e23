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
// (absolute and cleaned): direct probe, stored bookmark, then the folder chooser. A grant's
// access lasts for this thread's AccessRun, or, outside one, for `fn` alone.
Error withFolderWriteAccess(const std::string& targetDir, std::string_view startDir,
                            const FolderAction& fn);

// A security-scoped bookmark for `dir`, through the native bridge. Resolving one is the
// run's (AccessRun::open), which also ends the access it starts.
std::expected<std::vector<unsigned char>, Error> createBookmarkForDir(const std::string& dir);

}  // namespace velkin::sandboxfs
