#include "app/prune.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/results/hits_model.h"
#include "app/jobs/worker.h"
#include "core/fs/exist_watch.h"

namespace velkin::app {

namespace {

// Rows that came: ids from firstId up, their paths as the scan's worker buffered them, so the
// UI thread copies none and the strings are made on the task's thread.
struct Add {
    uint64_t firstId;
    std::shared_ptr<const RowPaths> rows;
};
// Rows that went, told at once: a list dropped again sends all of its ids.
struct Remove {
    std::shared_ptr<const std::vector<uint64_t>> ids;
};
using Change = std::variant<Add, Remove>;

}  // namespace

// What the UI thread tells the task's thread: the rows that came and went since its last tick,
// whether passes are held off, and a tick asked for out of turn.
struct AutoPrune::Shared {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::vector<Change> changes;
    bool held = false;
    uint64_t holdSerial = 0;
    bool tickAsked = false;
};

AutoPrune::AutoPrune(HitsModel* hits, QObject* parent)
    : QObject(parent), hits_(hits), shared_(std::make_shared<Shared>())
{
    const auto tell = [this](Change change) {
        std::lock_guard lock(shared_->mutex);
        shared_->changes.push_back(std::move(change));
    };
    connect(hits_, &HitsModel::rowsAdded, this,
            [this, tell](std::size_t first, std::size_t,
                         const std::shared_ptr<const RowPaths>& paths) {
                tell(Add{hits_->idAt(first), paths});
            });
    connect(hits_, &HitsModel::rowsLeaving, this, [tell](const std::vector<uint64_t>& ids) {
        tell(Remove{std::make_shared<const std::vector<uint64_t>>(ids)});
    });

    worker_ = std::make_unique<Worker>(
        [this, shared = shared_](std::stop_token stop, const Worker::Outbox& outbox) {
            ExistenceWatch watch;
            auto due = std::chrono::steady_clock::now() + kPeriod;
            for (;;) {
                std::vector<Change> changes;
                bool held = false;
                uint64_t serial = 0;
                {
                    std::unique_lock lock(shared->mutex);
                    shared->wake.wait_until(lock, stop, due, [&] { return shared->tickAsked; });
                    if (stop.stop_requested()) {
                        return;
                    }
                    if (!shared->tickAsked && std::chrono::steady_clock::now() < due) {
                        continue;
                    }
                    shared->tickAsked = false;
                    changes.swap(shared->changes);
                    held = shared->held;
                    serial = shared->holdSerial;
                }
                for (Change& change : changes) {
                    if (auto* add = std::get_if<Add>(&change)) {
                        const RowPaths& rows = *add->rows;
                        std::size_t begin = 0;
                        for (std::size_t i = 0; i < rows.ends.size(); ++i) {
                            watch.add(add->firstId + i,
                                      rows.paths.substr(begin, rows.ends[i] - begin));
                            begin = rows.ends[i];
                        }
                    } else {
                        for (const uint64_t id : *std::get<Remove>(change).ids) {
                            watch.remove(id);
                        }
                    }
                }
                const bool made = !held && watch.size() > 0;
                std::vector<uint64_t> gone;
                if (made) {
                    gone = watch.pass(stop);
                }
                if (stop.stop_requested()) {
                    return;
                }
                outbox.post(
                    [this, serial, made, gone = std::move(gone)] { answer(serial, made, gone); });
                // Ticks missed while the pass ran are not made up for: one at most waits.
                const auto now = std::chrono::steady_clock::now();
                due += kPeriod;
                while (due + kPeriod <= now) {
                    due += kPeriod;
                }
            }
        });
}

AutoPrune::~AutoPrune()
{
    stop();
}

void AutoPrune::stop()
{
    stopped_ = true;
    worker_->requestStop();
}

AutoPrune::Hold::Hold(AutoPrune& prune) : prune_(prune)
{
    prune_.hold();
}

AutoPrune::Hold::~Hold()
{
    prune_.release();
}

void AutoPrune::hold()
{
    if (holds_++ > 0) {
        return;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->held = true;
    holdSerial_ = ++shared_->holdSerial;
}

void AutoPrune::release()
{
    if (--holds_ > 0) {
        return;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->held = false;
}

void AutoPrune::tickNow()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->tickAsked = true;
    }
    shared_->wake.notify_all();
}

void AutoPrune::answer(uint64_t serial, bool made, const std::vector<uint64_t>& gone)
{
    ++answered_;
    made_ += made ? 1 : 0;
    // Nothing went, so nothing is redrawn. A verdict from before a hold, or from a pass that
    // ran while one held, speaks of a list that a job may have changed since.
    if (!made || gone.empty() || stopped_ || holds_ > 0 || serial != holdSerial_) {
        return;
    }
    hits_->removeIds(gone);
}

AutoPrune* startAutoPruneMissingFiles(HitsModel* hits, QObject* parent)
{
    return new AutoPrune(hits, parent);
}

}  // namespace velkin::app
