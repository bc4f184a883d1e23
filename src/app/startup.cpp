#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/folder_chooser.h"
#include "app/header.h"
#include "app/own_style.h"
#include "app/ui/main_window.h"
#include "app/window_frame.h"

namespace velkin::app {

void tuneAllocator()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void setUpApplication(QApplication&)
{
    tuneAllocator();
    QApplication::setApplicationName(QStringLiteral("Velkin"));
    QApplication::setOrganizationDomain(QStringLiteral("quillmoor.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmoor.Velkin"));
#if !defined(Q_OS_MACOS)
    // On macOS the Dock shows the bundle's own icon; windows there have none.
    QApplication::setWindowIcon(appIcon());
#endif
    registerFolderChooser();
#if !defined(Q_OS_MACOS)
    // The Mac's menu bar is the system's, without Qt's extension arrows.
    QApplication::setStyle(new OwnIconsStyle);
#endif
}

std::unique_ptr<MainWindow> openMainWindow(const QStringList& appPaths, Backend backend)
{
    auto window = std::make_unique<MainWindow>(std::move(backend));
    if (!restoreFrame(window.get())) {
        placeOnScreen(window.get(), QSize(720, 640));
    }
    rememberFrame(window.get());
    window->show();
    window->openApps(appPaths);
    return window;
}

void placeOnScreen(QWidget* window, QSize wanted)
{
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        window->resize(wanted);
        return;
    }
    // On a small screen (or a large scale) the window is shrunk to what the screen has, frame
    // included, so its title bar and buttons stay in reach.
    const QRect room = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    window->resize(wanted.boundedTo(room.size() - frame));
    window->setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), room));
}

QStringList bundleArguments(const QStringList& arguments)
{
    QStringList paths;
    for (const QString& argument : arguments) {
        // macOS once gave apps opened from Finder a -psn_ option; options are not bundles.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        paths.append(QFileInfo(argument).absoluteFilePath());
    }
    return paths;
}

}  // namespace velkin::app
