#include "app/folder_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>
#include <optional>
#include <string>
#include <string_view>

#include "sandboxfs/chooser.h"

namespace velkin::app {

void registerFolderChooser()
{
    sandboxfs::setFolderChooser(
        [](std::string_view message, std::string_view startDir) -> std::optional<std::string> {
            std::optional<std::string> chosen;
            const auto ask = [&] {
                const QString dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                                      QString::fromUtf8(message),
                                                                      QString::fromUtf8(startDir));
                if (!dir.isEmpty()) {
                    chosen = dir.toStdString();
                }
            };
            if (QThread::currentThread() == qApp->thread()) {
                ask();
            } else {
                QMetaObject::invokeMethod(qApp, ask, Qt::BlockingQueuedConnection);
            }
            return chosen;
        });
}

}  // namespace velkin::app
