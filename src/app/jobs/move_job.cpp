#include "app/jobs/move_job.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "core/privileged/elevation.h"
#ifdef __APPLE__
#include "app/macos/finder_recycle.h"
#include "app/macos/helper_elevation.h"
#endif
#include "core/trash/run_journal.h"
#include "sandboxfs/access_run.h"
#include "sandboxfs/sandboxfs.h"

namespace velkin::app {

namespace {

// Stands in for the journal when there is none: every move says why it cannot be undone.
class NoJournal final : public MoveJournal {
public:
    explicit NoJournal(Error why) : why_(std::move(why)) {}
    Error begin() override { return why_; }
    std::expected<uint64_t, Error> intend(const std::vector<MoveIntent>&) override
    {
        return std::unexpected(why_);
    }
    void moved(uint64_t, const MoveDone&) override {}
    void stayed(uint64_t) override {}
    Error end() override { return {}; }
    std::string run() const override { return {}; }

private:
    Error why_;
};

std::mutex movesMutex;
std::condition_variable movesDone;
int movesUnderWay = 0;

// Counts one move under way for as long as it lives.
class MoveUnderWay {
public:
    MoveUnderWay()
    {
        std::lock_guard lock(movesMutex);
        ++movesUnderWay;
    }
    ~MoveUnderWay()
    {
        {
            std::lock_guard lock(movesMutex);
            --movesUnderWay;
        }
        movesDone.notify_all();
    }
    MoveUnderWay(const MoveUnderWay&) = delete;
    MoveUnderWay& operator=(const MoveUnderWay&) = delete;
};

}  // namespace

TrashMover defaultTrashMover()
{
    return [](const std::vector<MoveItem>& items, const MoveOptions& options) {
        return moveToTrash(items, options);
    };
}

ServiceControl* defaultServices()
{
    static const std::unique_ptr<ServiceControl> services = systemServiceControl();
    return services.get();
}

MoveOptions defaultMoveOptions()
{
    MoveOptions options;
    // A loaded daemon's job is stopped (and started again on put back) by the privileged
    // helper, within the move's one approval.
    options.services = defaultServices();
    options.requestAccess = [](const std::string& dir) {
        // What the grant achieves shows in the mover's retry; a cancelled chooser is an answer.
        return sandboxfs::WithFolderWriteAccess(dir, dir,
                                                [](const std::string&) { return Error{}; });
    };
    // What another user owns goes to the privileged helper, with the system's own prompt.
    options.elevation = privileged::systemElevation();
#ifdef __APPLE__
    // The bundle's own daemon, over XPC, with the system's prompt per move.
    options.elevation = macHelperElevation();
    // A bundle the user agreed to send through Finder's way, for its system extension.
    options.finderRecycle = app::workspaceRecycle();
#endif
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
    : events_(std::move(events)), progress_(std::make_shared<SharedProgress<Progress>>())
{
    progress_->update([&items](Progress& now) { now.total = items.size(); });
    // Counted from here, so that a window closed at once still waits for it.
    auto underWay = std::make_shared<MoveUnderWay>();
    auto body = [this, underWay, progress = progress_, items = std::move(items), mover = std::move(mover),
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
        options.progress = [&progress](size_t done, size_t total) {
            progress->update([&](Progress& now) { now = {done, total}; });
        };
        options.requestAccess = unlessStopped(std::move(options.requestAccess), stop);
        Result result;
        {
            // A folder chooser opened for this move closes when it is stopped, and the folder
            // access it started ends with it.
            sandboxfs::AccessRun access(stop);
            result.outcome = mover(items, options);
        }
        underWay.reset();
        outbox.post([this, result = std::move(result)] {
            finish(events_.finished, result);
        });
    };
    start(std::move(body));
}

void MoveJob::waitForMoves()
{
    std::unique_lock lock(movesMutex);
    movesDone.wait(lock, [] { return movesUnderWay == 0; });
}

MoveJob::Progress MoveJob::progress() const
{
    return progress_->get();
}

}  // namespace velkin::app
