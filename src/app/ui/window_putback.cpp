// The window's way to Put Back: the view, and Undo, which opens it at the last move.

#include "app/ui/main_window.h"

#include <QFileInfo>
#include <QMessageBox>
#include <algorithm>
#include <memory>

#include "app/putback/put_back_dialog.h"
#include "app/results/hits_model.h"
#include "app/ui/message_queue.h"
#include "core/scan/drop.h"

namespace velkin::app {

PutBackDialog* MainWindow::putBackDialog() const
{
    return putBack_;
}

void MainWindow::onPutBack()
{
    if (busy() || closed_ || putBack_) {
        return;
    }
    if (!backend_.journal) {
        messages_->error(backend_.journal.error());
        return;
    }
    // Its put back asks for folder access exactly as the mover does.
    auto* dialog = new PutBackDialog(*backend_.journal, backend_.moveOptions.requestAccess, this);
    dialog->setServices(backend_.moveOptions.services);
    dialog->setElevation(backend_.moveOptions.elevation);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // What came back is listed again once the view closes: the listed apps it was moved for are
    // scanned again, as a drop of them would be, so the scan decides their rows as it did.
    auto apps = std::make_shared<std::vector<std::string>>();
    connect(dialog, &PutBackDialog::putBackFinished, this,
            [dialog, apps] { *apps = dialog->appsPutBack(); });
    connect(dialog, &QDialog::finished, this, [this, apps] {
        if (closed_ || busy() || apps->empty()) {
            return;
        }
        QStringList again;
        for (int app = 0; app < hits_->appCount(); ++app) {
            const std::string& path = hits_->appPath(app);
            if (std::ranges::find(*apps, appLabel(app)) != apps->end() && isAppPath(path) &&
                QFileInfo(QString::fromStdString(path)).isDir()) {
                again.push_back(QString::fromStdString(path));
            }
        }
        if (!again.isEmpty()) {
            onDrop(again);
        }
    });
    putBack_ = dialog;
    dialog->open();
}

void MainWindow::onUndo()
{
    if (busy() || closed_ || putBack_) {
        return;
    }
    onPutBack();
    // The newest run comes first: the move just made, when this window made one.
    // The runs are read on a worker: the last move is shown once they are.
    if (putBack_ && movedHere_) {
        QPointer<PutBackDialog> dialog = putBack_;
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(dialog, &PutBackDialog::runsShown, this, [dialog, once]() {
            QObject::disconnect(*once);
            if (dialog && dialog->hasRuns()) {
                dialog->showItems(0);
            }
        });
    }
}

}  // namespace velkin::app
