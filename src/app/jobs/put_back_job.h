#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/jobs/job.h"
#include "core/trash/journal_file.h"
#include "core/trash/put_back.h"

namespace velkin::app {

// One put back of items from the Trash, on a thread of its own like the window's other jobs,
// so that the window keeps answering (also while a folder chooser is open for it).
//
// Cancel (or destroying the job) stops it before its next item (an item is never left half
// put back) and gives up a folder chooser that is open or about to open for it.
class PutBackJob : public Job {
public:
    struct Events {
        // Once, at the end, unless the job was destroyed first. The job may be destroyed here.
        std::function<void(const PutBackOutcome& outcome)> finished;
    };

    // Starts at once putting `items` back and recording it in `journal`; `options` gives the
    // folder access, the job adds its stop. Make, use and destroy it on the UI thread; destroying
    // it stops the job, and one still busy after Worker::kJoinLimit (a journal lock held by
    // another process, a hung system call) finishes on its own, and what it reports is dropped.
    PutBackJob(std::vector<JournalRecord> items, JournalFile journal, PutBackOptions options,
               Events events);

private:
    Events events_;
};

}  // namespace velkin::app
