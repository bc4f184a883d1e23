#include "app/ui/move_job.h"

#include <atomic>
#include <utility>

#include "app/folder_chooser.h"
#include "app/ui/worker.h"
#include "sandboxfs/sandboxfs.h"

namespace velkin::app {

struct MoveJob::State {
    std::atomic<size_t> done{0};
    std::atomic<size_t> total{0};
};

TrashMover defaultTrashMover()
{
    return [](const std::vector<MoveItem>& items, const MoveOptions& options) {
        return moveToTrash(items, options);
    };
}

MoveOptions defaultMoveOptions()
{
    MoveOptions options;
    options.requestAccess = [](const std::string& dir) {
        // What the grant achieves shows in the mover's retry.
        sandboxfs::WithFolderWriteAccess(dir, dir, [](const std::string&) { return Error{}; });
    };
    return options;
}

MoveJob::MoveJob(std::vector<MoveItem> items, TrashMover mover, MoveOptions options, Events events)
    : events_(std::move(events)), state_(std::make_shared<State>())
{
    state_->total = items.size();
    auto body = [this, state = state_, items = std::move(items), mover = std::move(mover),
                 options = std::move(options)](std::stop_token stop,
                                               const Worker::Outbox& outbox) mutable {
        options.stop = stop;
        options.progress = [&state](size_t done, size_t total) {
            state->done = done;
            state->total = total;
        };
        if (options.requestAccess) {
            // Nobody is asked for access to a folder once the move is being stopped.
            options.requestAccess = [ask = std::move(options.requestAccess),
                                     stop](const std::string& dir) {
                if (!stop.stop_requested()) {
                    ask(dir);
                }
            };
        }
        Result result;
        {
            // A folder chooser opened for this move closes when the move is stopped.
            ChooserStopScope chooserStop(stop);
            result.outcome = mover(items, options);
        }
        result.processed = state->done;
        outbox.post([this, result = std::move(result)] {
            done_ = true;
            const auto finished = events_.finished;
            finished(result);
        });
    };
    worker_ = std::make_unique<Worker>(std::move(body));
}

MoveJob::~MoveJob() = default;

void MoveJob::cancel()
{
    if (done_) {
        return;
    }
    cancelled_ = true;
    worker_->requestStop();
}

MoveJob::Progress MoveJob::progress() const
{
    return {state_->done.load(), state_->total.load()};
}

}  // namespace velkin::app
