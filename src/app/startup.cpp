#include "app/startup.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#include "app/folder_chooser.h"
#include "app/header.h"
#include "app/ui/main_window.h"

namespace velkin::app {

void setUpApplication(QApplication&)
{
    QApplication::setApplicationName(QStringLiteral("Velkin"));
    QApplication::setOrganizationDomain(QStringLiteral("quillmoor.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmoor.Velkin"));
#if !defined(Q_OS_MACOS)
    // On macOS the Dock shows the bundle's own icon; windows there have none.
    QApplication::setWindowIcon(appIcon());
#endif
    registerFolderChooser();
}

std::unique_ptr<MainWindow> openMainWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(720, 640);
    if (const QScreen* screen = window->screen()) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                screen->availableGeometry()));
    }
    window->show();
    return window;
}

}  // namespace velkin::app
