#pragma once

namespace velkin::app {

// Registers Qt's folder dialog as the chooser of the folder-access library. The dialog always
// runs on the UI thread; a caller on another thread waits there until it is closed.
void registerFolderChooser();

}  // namespace velkin::app
