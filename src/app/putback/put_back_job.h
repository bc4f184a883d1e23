#pragma once

#include <QObject>
#include <thread>
#include <vector>

#include "core/trash/journal_file.h"
#include "core/trash/put_back.h"

namespace velkin::app {

// Puts items back on a thread of its own, so that the window stays responsive (also while a
// folder chooser is open), and reports on the UI thread. One put back at a time per job.
class PutBackJob : public QObject {
    Q_OBJECT

public:
    explicit PutBackJob(QObject* parent = nullptr);
    // Stops after the item in hand and waits for the thread; `finished` is not emitted then.
    ~PutBackJob() override;

    // Starts putting `items` back and recording it in `journal`. Call on the UI thread, and not
    // while running().
    void start(std::vector<JournalRecord> items, JournalFile journal, PutBackOptions options);
    bool running() const { return running_; }

signals:
    // On the UI thread, once every item was tried.
    void finished(const velkin::PutBackOutcome& outcome);

private:
    std::jthread thread_;
    bool running_ = false;
};

// The access request of the window: the folder-access flow, whose grant shows in the retry.
FolderAccessRequest folderAccessThroughChooser();

}  // namespace velkin::app
