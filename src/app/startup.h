#pragma once

#include <QSize>
#include <QStringList>
#include <memory>

#include "app/ui/main_window.h"

class QApplication;
class QWidget;

namespace velkin::app {

// Start-up, after the QApplication exists: the application's names and icon, the folder
// chooser, then the window, built, where it was when it last closed (restoreFrame, always fully
// on a screen) or else sized 720 by 640 (shrunk to fit a smaller screen) and centred on the
// screen it opens on, and shown; bundles given on the command line are then scanned as a
// drop of them would be. main() and the start-up benchmark both go through here.
void setUpApplication(QApplication& app);
// On glibc: blocks of a megabyte or more (a long list's rows) are always mapped on their own
// and given back when freed, rather than kept in the heap once such blocks have been freed
// (glibc's default raises that threshold as it goes). Called by setUpApplication.
void tuneAllocator();
std::unique_ptr<MainWindow> openMainWindow(const QStringList& appPaths = {},
                                           Backend backend = {});

// Sizes `window` to `wanted`, shrunk to what the screen it opens on has (its frame included), and
// centres it there.
void placeOnScreen(QWidget* window, QSize wanted);

// The bundles among the command line's arguments (Qt's own options already taken out): every
// argument that is no option, made absolute against the working folder.
QStringList bundleArguments(const QStringList& arguments);

}  // namespace velkin::app
