#include "app/jobs/put_back_job.h"

#include <utility>

#include "app/folder_chooser.h"
#include "app/jobs/worker.h"

namespace velkin::app {

PutBackJob::PutBackJob(std::vector<JournalRecord> items, JournalFile journal,
                       PutBackOptions options, Events events)
    : events_(std::move(events))
{
    auto body = [this, items = std::move(items), journal = std::move(journal),
                 options = std::move(options)](std::stop_token stop,
                                               const Worker::Outbox& outbox) mutable {
        options.stop = stop;
        if (options.requestAccess) {
            // Nobody is asked for access to a folder once the put back is being stopped.
            options.requestAccess = [ask = std::move(options.requestAccess),
                                     stop](const std::string& dir) {
                return stop.stop_requested() ? errCancelled : ask(dir);
            };
        }
        PutBackOutcome outcome;
        {
            // A folder chooser opened for this put back closes when it is stopped.
            ChooserStopScope chooserStop(stop);
            outcome = putBack(items, &journal, options);
        }
        outbox.post([this, outcome = std::move(outcome)] {
            done_ = true;
            const auto finished = events_.finished;
            finished(outcome);
        });
    };
    worker_ = std::make_unique<Worker>(std::move(body));
}

PutBackJob::~PutBackJob() = default;

void PutBackJob::cancel()
{
    if (done_) {
        return;
    }
    cancelled_ = true;
    worker_->requestStop();
}

}  // namespace velkin::app
