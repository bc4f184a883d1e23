#include "app/putback/put_back_job.h"

#include <QMetaObject>

#include "sandboxfs/sandboxfs.h"

namespace velkin::app {

PutBackJob::PutBackJob(QObject* parent) : QObject(parent) {}

// The owner must not go while a folder chooser is open for the job: the thread would wait for
// the chooser on the UI thread while the UI thread waits here.
PutBackJob::~PutBackJob()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void PutBackJob::start(std::vector<JournalRecord> items, JournalFile journal,
                       PutBackOptions options)
{
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = true;
    thread_ = std::jthread([this, items = std::move(items), journal = std::move(journal),
                            options = std::move(options)](std::stop_token stop) mutable {
        options.stop = stop;
        PutBackOutcome outcome = putBack(items, &journal, options);
        if (stop.stop_requested()) {
            return;  // the job is going away
        }
        // The job outlives the thread (its destructor joins), and a call queued for it is
        // dropped if it goes first.
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)] {
                running_ = false;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    });
}

FolderAccessRequest folderAccessThroughChooser()
{
    return [](const std::string& dir) {
        sandboxfs::WithFolderWriteAccess(dir, dir, [](const std::string&) { return Error{}; });
    };
}

}  // namespace velkin::app
