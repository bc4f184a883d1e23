#include "app/jobs/orphan_job.h"

#include <mutex>
#include <utility>

#include "app/jobs/worker.h"

namespace velkin::app {

struct OrphanJob::State {
    mutable std::mutex mutex;
    ScanProgress progress;
};

OrphanJob::OrphanJob(ScanRoots roots, OrphanFunction scan, Events events)
    : events_(std::move(events)), state_(std::make_shared<State>())
{
    auto body = [this, state = state_, roots = std::move(roots), scan = std::move(scan)](
                    std::stop_token stop, const Worker::Outbox& outbox) {
        ScanControl control;
        control.stop = stop;
        control.progress = [&state](const ScanProgress& p) {
            std::lock_guard lock(state->mutex);
            state->progress = p;
        };
        auto found = scan(roots, control);
        outbox.post([this, found = std::move(found)]() mutable {
            done_ = true;
            if (!cancelled_) {
                if (found) {
                    events_.found(std::move(*found));
                } else if (!found.error().is(errCancelled)) {
                    events_.failed(found.error());
                }
            }
            // A copy: the handler may destroy this job, and with it events_.
            const auto finished = events_.finished;
            finished(cancelled_);
        });
    };
    worker_ = std::make_unique<Worker>(std::move(body));
}

OrphanJob::~OrphanJob() = default;

void OrphanJob::cancel()
{
    if (done_) {
        return;
    }
    cancelled_ = true;
    worker_->requestStop();
}

ScanProgress OrphanJob::progress() const
{
    std::lock_guard lock(state_->mutex);
    return state_->progress;
}

}  // namespace velkin::app
