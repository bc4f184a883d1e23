#include "app/jobs/scan_job.h"

#include <mutex>
#include <utility>

#include "app/jobs/worker.h"

namespace velkin::app {

// What the worker reports and the UI thread reads.
struct ScanJob::State {
    mutable std::mutex mutex;
    Progress progress;
    int64_t doneItems = 0;  // of the bundles already finished
    int64_t doneBytes = 0;
};

ScanJob::ScanJob(std::vector<std::string> appPaths, ScanFunction scan, Events events)
    : events_(std::move(events)), state_(std::make_shared<State>())
{
    state_->progress.bundles = static_cast<int>(appPaths.size());
    if (!appPaths.empty()) {
        state_->progress.appPath = appPaths.front();
    }

    auto body = [this, state = state_, appPaths = std::move(appPaths), scan = std::move(scan)](
                    std::stop_token stop, const Worker::Outbox& outbox) {
        DropControl control;
        control.stop = stop;
        control.progress = [&state, &appPaths](size_t i, const ScanProgress& p) {
            std::lock_guard lock(state->mutex);
            state->progress.bundle = static_cast<int>(i);
            state->progress.appPath = appPaths[i];
            state->progress.items = state->doneItems + p.items;
            state->progress.bytes = state->doneBytes + p.bytes;
        };
        control.done = [this, &state, &outbox](size_t i,
                                               std::expected<std::vector<Hit>, Error> found) {
            const int bundle = static_cast<int>(i);
            if (!found) {
                outbox.post([this, bundle, error = found.error()] {
                    if (!cancelled_) {
                        events_.failed(bundle, error);
                    }
                });
                return;
            }
            {
                std::lock_guard lock(state->mutex);
                state->doneItems += static_cast<int64_t>(found->size());
                for (const Hit& hit : *found) {
                    state->doneBytes += hit.SizeBytes;
                }
                state->progress.items = state->doneItems;
                state->progress.bytes = state->doneBytes;
            }
            outbox.post([this, bundle, hits = std::move(*found)]() mutable {
                if (!cancelled_) {
                    events_.found(bundle, std::move(hits));
                }
            });
        };
        scanDrop(appPaths, scan, control);
        outbox.post([this] {
            done_ = true;
            // A copy: the handler may destroy this job, and with it events_.
            const auto finished = events_.finished;
            finished(cancelled_);
        });
    };
    worker_ = std::make_unique<Worker>(std::move(body));
}

ScanJob::~ScanJob() = default;

void ScanJob::cancel()
{
    if (done_) {
        return;
    }
    cancelled_ = true;
    worker_->requestStop();
}

ScanJob::Progress ScanJob::progress() const
{
    std::lock_guard lock(state_->mutex);
    return state_->progress;
}

}  // namespace velkin::app
