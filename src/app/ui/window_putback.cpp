// The window's way to Put Back: the view, and Undo, which opens it at the last move.

#include "app/ui/main_window.h"

#include <QMessageBox>

#include "app/putback/put_back_dialog.h"
#include "app/ui/message_queue.h"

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
