#include "app/folder_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/jobs/worker.h"
#include "sandboxfs/access_run.h"
#include "sandboxfs/chooser.h"

namespace velkin::app {

namespace {

// The dialog itself, on the UI thread. It is made on the heap and watched: should its parent
// window go away while it is open, it goes with it instead of being deleted twice.
std::optional<std::string> askOnUiThread(const QString& message, const QString& startDir,
                                         QPointer<QFileDialog>* shown = nullptr)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), message, startDir);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (shown != nullptr) {
        *shown = dialog;
    }
    std::optional<std::string> chosen;
    if (dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty()) {
        const QString dir = dialog->selectedFiles().constFirst();
        if (!dir.isEmpty()) {
            chosen = dir.toStdString();
        }
    }
    delete dialog.data();
    return chosen;
}

// One request from a worker. The worker waits on `answered` (or its stop); the UI thread fills
// in the answer. `dialog` belongs to the UI thread alone.
struct Request {
    std::mutex mutex;
    std::condition_variable_any answered;
    bool done = false;
    bool abandoned = false;
    std::optional<std::string> chosen;
    QPointer<QFileDialog> dialog;
};

std::optional<std::string> askFromWorker(const QString& message, const QString& startDir)
{
    const std::stop_token stop = sandboxfs::currentRunStop();
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    auto request = std::make_shared<Request>();
    postTo(qApp, [request, message, startDir] {
        {
            std::lock_guard lock(request->mutex);
            if (request->abandoned) {
                return;
            }
        }
        auto chosen = askOnUiThread(message, startDir, &request->dialog);
        std::lock_guard lock(request->mutex);
        request->chosen = std::move(chosen);
        request->done = true;
        request->answered.notify_all();
    });

    std::unique_lock lock(request->mutex);
    request->answered.wait(lock, stop, [&] { return request->done; });
    if (request->done) {
        return request->chosen;
    }
    request->abandoned = true;
    lock.unlock();
    // Closes the dialog if it is open by now; one that has not opened yet never will.
    postTo(qApp, [request] {
        if (request->dialog) {
            request->dialog->reject();
        }
    });
    return std::nullopt;
}

}  // namespace

void registerFolderChooser()
{
    sandboxfs::setFolderChooser(
        [](std::string_view message, std::string_view startDir) -> std::optional<std::string> {
            const QString msg = QString::fromUtf8(message);
            const QString dir = QString::fromUtf8(startDir);
            if (QThread::currentThread() == qApp->thread()) {
                return askOnUiThread(msg, dir);
            }
            return askFromWorker(msg, dir);
        });
}

}  // namespace velkin::app
