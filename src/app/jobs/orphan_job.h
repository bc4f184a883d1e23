#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "app/jobs/job.h"
#include "core/error.h"
#include "core/scan/orphans.h"
#include "core/scan/scanner.h"

namespace velkin::app {

// Finds the leftovers of apps no longer installed under `roots`; runs on the job's worker
// thread and must end soon, with errCancelled, once its stop is requested.
using OrphanFunction = std::function<std::expected<std::vector<OrphanFind>, Error>(
    const ScanRoots& roots, const ScanControl& control)>;

// One orphan scan on a thread of its own. Its finds, or its error, come back to the UI thread
// once it is done; after cancel() nothing of it reaches the window but `finished(true)`.
class OrphanJob : public Job {
public:
    struct Events {
        std::function<void(std::vector<OrphanFind> found)> found;
        std::function<void(const Error& error)> failed;
        // Before `found`: the folders privacy protection refused (ScanControl::refusedFolders).
        std::function<void(const std::vector<std::string>& folders)> refusedFolders;
        // Last of all. The job may be destroyed here.
        std::function<void(bool cancelled)> finished;
    };

    // Starts at once. Make, use and destroy it on the UI thread.
    OrphanJob(ScanRoots roots, OrphanFunction scan, Events events);
    // Finds measured so far and their size. Cheap.
    ScanProgress progress() const;

private:
    Events events_;
    std::shared_ptr<SharedProgress<ScanProgress>> progress_;
};

}  // namespace velkin::app
