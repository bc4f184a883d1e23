#pragma once

#include <memory>

class QApplication;

namespace velkin::app {

class MainWindow;

// Start-up, after the QApplication exists: the application's names and icon, the folder
// chooser, then the window, built, sized 720 by 640, centred and shown. main() and the start-up
// benchmark both go through here.
void setUpApplication(QApplication& app);
std::unique_ptr<MainWindow> openMainWindow();

}  // namespace velkin::app
