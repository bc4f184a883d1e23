#include "app/jobs/put_back_job.h"

#include <utility>

#include "sandboxfs/access_run.h"

namespace velkin::app {

PutBackJob::PutBackJob(std::vector<JournalRecord> items, JournalFile journal,
                       PutBackOptions options, Events events)
    : events_(std::move(events))
{
    auto body = [this, items = std::move(items), journal = std::move(journal),
                 options = std::move(options)](std::stop_token stop,
                                               const Worker::Outbox& outbox) mutable {
        options.stop = stop;
        options.requestAccess = unlessStopped(std::move(options.requestAccess), stop);
        PutBackOutcome outcome;
        {
            // A folder chooser opened for this put back closes when it is stopped, and the folder
            // access it started ends with it.
            sandboxfs::AccessRun access(stop);
            outcome = putBack(items, &journal, options);
        }
        outbox.post([this, outcome = std::move(outcome)] {
            finish(events_.finished, outcome);
        });
    };
    start(std::move(body));
}

}  // namespace velkin::app
