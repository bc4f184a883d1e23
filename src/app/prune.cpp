#include "app/prune.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "app/hits_model.h"
#include "core/fs/fsutil.h"

namespace velkin::app {

// What the worker shares with its owner. The owner may be destroyed while a worker is still
// examining paths (the process does not wait for it), so the worker posts its verdict only while
// holding the lock under which the owner unregisters itself.
struct AutoPrune::Shared {
    std::mutex mutex;
    AutoPrune* owner = nullptr;
    std::atomic<bool> stopped{false};
};

AutoPrune::AutoPrune(HitsModel* hits, QObject* parent)
    : QObject(parent), hits_(hits), shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
    timer_.setInterval(kPeriodMs);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
}

AutoPrune::~AutoPrune()
{
    stop();
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
}

void AutoPrune::stop()
{
    stopped_ = true;
    shared_->stopped = true;
    timer_.stop();
}

bool AutoPrune::tick()
{
    if (stopped_ || passOut_ || holds_ > 0 || hits_->hits().empty()) {
        return false;
    }
    std::vector<std::string> paths;
    paths.reserve(hits_->hits().size());
    for (const Hit& hit : hits_->hits()) {
        paths.push_back(hit.Path);
    }
    passOut_ = true;
    std::thread([shared = shared_, generation = hits_->generation(), paths = std::move(paths)] {
        std::vector<char> alive(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (shared->stopped) {
                return;
            }
            alive[i] = fileExists(paths[i]) ? 1 : 0;
        }
        std::lock_guard lock(shared->mutex);
        if (AutoPrune* owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, generation, alive = std::move(alive)] { owner->apply(generation, alive); },
                Qt::QueuedConnection);
        }
    }).detach();
    return true;
}

void AutoPrune::apply(uint64_t generation, const std::vector<char>& alive)
{
    passOut_ = false;
    // The rows the verdict speaks of are gone or held: this tick is dropped.
    if (stopped_ || holds_ > 0 || generation != hits_->generation()) {
        return;
    }
    if (std::find(alive.begin(), alive.end(), 0) == alive.end()) {
        return;  // nothing went, so nothing is redrawn
    }
    hits_->keepRows(alive);
}

AutoPrune* startAutoPruneMissingFiles(HitsModel* hits, QObject* parent)
{
    return new AutoPrune(hits, parent);
}

}  // namespace velkin::app
