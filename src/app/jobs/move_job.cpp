#include "app/jobs/move_job.h"

#include <atomic>
#include <optional>
#include <utility>

#include "app/folder_chooser.h"
#include "app/jobs/worker.h"
#include "core/trash/run_journal.h"
#include "sandboxfs/sandboxfs.h"

namespace velkin::app {

namespace {

// Stands in for the journal when there is none: every move says why it cannot be undone.
class NoJournal final : public MoveJournal {
public:
    explicit NoJournal(Error why) : why_(std::move(why)) {}
    Error recordMove(const MovedItem& item) override
    {
        return why_.wrap("record the move of " + item.originalPath);
    }

private:
    Error why_;
};

}  // namespace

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

std::expected<JournalFile, Error> defaultJournal()
{
    auto path = JournalFile::defaultPath();
    if (!path) {
        return std::unexpected(path.error().wrap("no place for the list of moved items"));
    }
    return JournalFile(*path);
}

MoveJob::MoveJob(std::vector<MoveItem> items, TrashMover mover, MoveOptions options,
                 std::expected<JournalFile, Error> journal, Events events)
    : events_(std::move(events)), state_(std::make_shared<State>())
{
    state_->total = items.size();
    auto body = [this, state = state_, items = std::move(items), mover = std::move(mover),
                 options = std::move(options), journal = std::move(journal)](
                    std::stop_token stop, const Worker::Outbox& outbox) mutable {
        // Made here, on the job's thread, like every record the mover asks of it.
        std::optional<RunJournal> run;
        std::optional<NoJournal> none;
        if (options.journal == nullptr) {
            if (journal) {
                options.journal = &run.emplace(*journal);
            } else {
                options.journal = &none.emplace(journal.error());
            }
        }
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
