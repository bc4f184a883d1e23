// The window's intake: what is dragged over it, dropped on it, opened with Open…, the Dock or
// the command line, each handed to the scan as one drop.

#include "app/ui/main_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include "app/ui/bundle_dialog.h"

namespace velkin::app {

namespace {

// Local paths of the dropped items, in drop order; items that are no local file are skipped.
QStringList localPaths(const QMimeData* mime)
{
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        QString path = url.toLocalFile();
        // macOS hands folders over as file URLs with a trailing slash; the bundle is the folder.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        if (!path.isEmpty()) {
            paths.append(path);
        }
    }
    return paths;
}

}  // namespace

std::function<void(QWidget*, std::function<void(const QStringList&)>)>
Backend::defaultAppChooser()
{
    return [](QWidget* parent, std::function<void(const QStringList&)> done) {
        // Told once: by a bundle chosen as one item, or by the files the dialog selected.
        auto once = std::make_shared<std::function<void(const QStringList&)>>(std::move(done));
        auto* dialog = new BundleFileDialog(parent, [once](const QStringList& bundles) {
            if (auto done = std::exchange(*once, {})) {
                done(bundles);
            }
        });
        dialog->setObjectName(QStringLiteral("openDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        const QStringList defaults = QStandardPaths::standardLocations(
            QStandardPaths::ApplicationsLocation);
        if (!defaults.isEmpty()) {
            dialog->setDirectory(defaults.front());
        }
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                         [once](const QStringList& files) {
                             if (auto done = std::exchange(*once, {})) {
                                 done(files);
                             }
                         });
        dialog->open();
    };
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!localPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Handled after the drop has returned, so the drag source (Finder) is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, paths] { onDrop(paths); }, Qt::QueuedConnection);
}

void MainWindow::openApps(const QStringList& paths)
{
    QStringList clean;
    for (QString path : paths) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        if (!path.isEmpty()) {
            clean.append(path);
        }
    }
    if (clean.isEmpty()) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, clean] { onDrop(clean); }, Qt::QueuedConnection);
}

void MainWindow::onOpen()
{
    if (closed_ || !backend_.chooseApps) {
        return;
    }
    backend_.chooseApps(this, [window = QPointer<MainWindow>(this)](const QStringList& paths) {
        if (window) {
            window->openApps(paths);
        }
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Accepted here, the key goes to the field as a key press, never to the window's shortcut.
    if (event->type() == QEvent::ShortcutOverride &&
        keepsKeyInField(watched, static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        if (selectAllAction_->isEnabled()) {
            setShownSelected(true);
        }
        return true;
    }
    if (event->type() == QEvent::FileOpen && watched == qApp) {
        const QString path = static_cast<QFileOpenEvent*>(event)->file();
        if (!path.isEmpty()) {
            // The system sends one event per bundle; those of one gesture go as one drop.
            if (pendingOpen_.isEmpty()) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        const QStringList paths = std::exchange(pendingOpen_, {});
                        onDrop(paths);
                    },
                    Qt::QueuedConnection);
            }
            pendingOpen_.append(path);
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace velkin::app
