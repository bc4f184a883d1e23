#include <QApplication>
#include <QScreen>
#include <QStyle>

#include "app/folder_chooser.h"
#include "app/header.h"
#include "app/ui/main_window.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkin"));
    QApplication::setOrganizationDomain(QStringLiteral("quillmoor.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmoor.Velkin"));
    QApplication::setWindowIcon(velkin::app::appIcon());
    velkin::app::registerFolderChooser();

    velkin::app::MainWindow window;
    window.resize(720, 640);
    if (const QScreen* screen = window.screen()) {
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                               screen->availableGeometry()));
    }
    window.show();
    return QApplication::exec();
}
