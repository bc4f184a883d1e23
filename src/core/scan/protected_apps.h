#pragma once

#include <string>

namespace velkin {

// Why the app at `appPath` must not be removed, as the user is told, or empty: macOS keeps its
// own apps inside /System or on a read-only volume (`readOnlyVolume`).
std::string protectedReason(const std::string& appPath, bool readOnlyVolume);

// The same, with the volume holding `appPath` asked whether it is read-only: what a drop refuses
// unless told otherwise. May touch the disk.
std::string protectedAppReason(const std::string& appPath);

}  // namespace velkin
