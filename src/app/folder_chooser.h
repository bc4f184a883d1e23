#pragma once

namespace velkin::app {

// Registers Qt's folder dialog as the chooser of the folder-access library. The dialog always
// runs on the UI thread; a caller on another thread waits until it is closed, or until the
// stop of that thread's sandboxfs::AccessRun is requested: then a dialog not shown yet never
// opens, one open closes, and the caller gets no folder at once instead of waiting for the UI
// thread. A worker that the window stops (or a window being closed) is then never held up by a
// dialog, nor the UI thread by it.
void registerFolderChooser();

}  // namespace velkin::app
