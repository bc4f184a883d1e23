#include "app/folder_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>
#include <optional>
#include <string>
#include <string_view>

#include "sandboxfs/chooser.h"

namespace velkin::app {

namespace {

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void registerFolderChooser()
{
    sandboxfs::setFolderChooser(
        [](std::string_view message, std::string_view startDir) -> std::optional<std::string> {
            std::optional<std::string> chosen;
            const auto ask = [&] {
                const QString dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                                      qs(message), qs(startDir));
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
