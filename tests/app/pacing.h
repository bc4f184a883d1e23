#pragma once

// Stand-ins that let a test set the pace of the window's worker: a scan or a move waits at a
// gate until the test opens it, so the test sees the window mid-job without sleeping.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/jobs/move_job.h"
#include "app/jobs/scan_job.h"
#include "core/error.h"
#include "core/scan/hit.h"
#include "core/scan/scanner.h"

namespace velkin::testing {

// A worker waits here until the test opens it. Shared, so a worker the window let go on its own
// can still get through after the test has moved on.
class Gate {
public:
    // A deaf gate does not hear the worker's stop, as a worker stuck in a system call would not.
    explicit Gate(bool deaf = false) : deaf_(deaf) {}

    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

    // True once opened; false when `stop` came first.
    bool wait(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        ++arrived_;
        cv_.notify_all();
        if (deaf_) {
            cv_.wait(lock, [&] { return open_; });
            return true;
        }
        return cv_.wait(lock, stop, [&] { return open_; });
    }

    // Workers that have reached the gate so far.
    int arrived() const
    {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    bool open_ = false;
    bool deaf_;
    int arrived_ = 0;
};

// What the stand-in scan does for one bundle: report `progress`, wait at `gate` (if any), then
// return `hits`. Bundles without a script fail with errNotAnApp.
struct ScanScript {
    std::vector<Hit> hits;
    ScanProgress progress;
    std::shared_ptr<Gate> gate;
};

inline app::ScanFunction scriptedScan(std::map<std::string, ScanScript> scripts)
{
    return [scripts = std::move(scripts)](
               std::string_view appPath,
               const ScanControl& control) -> std::expected<std::vector<Hit>, Error> {
        const auto it = scripts.find(std::string(appPath));
        if (it == scripts.end()) {
            return std::unexpected(errNotAnApp);
        }
        const ScanScript& script = it->second;
        if (control.progress) {
            control.progress(script.progress);
        }
        if (script.gate && !script.gate->wait(control.stop)) {
            return std::unexpected(errCancelled);
        }
        return script.hits;
    };
}

// The real mover, made to wait at `gate` once it has moved its first item.
inline app::TrashMover moverPausedAfterFirst(std::shared_ptr<Gate> gate)
{
    return [gate](const std::vector<MoveItem>& items, const MoveOptions& options) {
        MoveOptions paced = options;
        paced.progress = [gate, inner = options.progress, stop = options.stop](size_t done,
                                                                               size_t total) {
            if (inner) {
                inner(done, total);
            }
            if (done == 1) {
                gate->wait(stop);
            }
        };
        return moveToTrash(items, paced);
    };
}

}  // namespace velkin::testing
