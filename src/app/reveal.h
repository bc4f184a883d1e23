#pragma once

#include <QString>

namespace velkin::app {

// Shows the item at `path` selected in the file manager: `open -R <path>` on macOS, elsewhere
// the desktop's org.freedesktop.FileManager1, or the parent folder where that service is
// missing. Returns at once; reports nothing, also when the item no longer exists.
void revealInFinder(const QString& path);
// Opens the folder that holds `path` in the file manager. Returns at once; reports nothing.
void openEnclosingFolder(const QString& path);
// Opens the Full Disk Access pane of the system's Privacy settings on macOS; elsewhere there is
// none, and it does nothing.
void openPrivacySettings();

}  // namespace velkin::app
