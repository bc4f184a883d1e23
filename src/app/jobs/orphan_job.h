#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/app_facts.h"
#include "app/jobs/job.h"
#include "core/error.h"
#include "core/scan/hit.h"
#include "core/scan/orphan_groups.h"
#include "core/scan/orphans.h"
#include "core/scan/scanner.h"

namespace velkin::app {

// Finds the leftovers of apps no longer installed under `roots`; runs on the job's worker
// thread and must end soon, with errCancelled, once its stop is requested.
using OrphanFunction = std::function<std::expected<std::vector<OrphanFind>, Error>(
    const ScanRoots& roots, const ScanControl& control)>;

// An app in a Trash, scanned as a drop of it is.
struct TrashedGroup {
    std::string path;  // where it is listed: the bundle in the Trash (or where it leads)
    AppFacts facts;
    std::vector<Hit> finds;  // ticked as the trashed scan says
};

// What the search found in the Trash folders.
struct TrashedScan {
    std::vector<TrashedGroup> groups;
    // The Trash folders privacy protection refused to list (no Full Disk Access on the Mac).
    std::vector<std::string> refused;
    // The Library folders it refused to the scans of the apps in them (DropControl's).
    std::vector<std::string> refusedFolders;
};

// Lists and scans the apps in the Trash folders; runs on the job's worker thread before the
// orphan scan, tells its progress (finds so far and their size), and must end soon once `stop`
// is requested.
using TrashedFunction = std::function<TrashedScan(
    const ScanRoots& roots, std::stop_token stop,
    const std::function<void(const ScanProgress&)>& progress)>;

// One orphan scan on a thread of its own. Its finds, or its error, come back to the UI thread
// once it is done; after cancel() nothing of it reaches the window but `finished(true)`.
class OrphanJob : public Job {
public:
    struct Events {
        // Just before `found` (or `failed`): the apps in a Trash, in listing order.
        std::function<void(TrashedScan trashed)> trashed;
        // One group per removed app (groupOrphans, named with orphanNameHint on the worker).
        std::function<void(std::vector<OrphanGroup> found)> found;
        std::function<void(const Error& error)> failed;
        // Before `found`: the folders privacy protection refused (ScanControl::refusedFolders).
        std::function<void(const std::vector<std::string>& folders)> refusedFolders;
        // Last of all. The job may be destroyed here.
        std::function<void(bool cancelled)> finished;
    };

    // Starts at once. Make, use and destroy it on the UI thread. `trashed` may be empty.
    OrphanJob(ScanRoots roots, OrphanFunction scan, Events events, TrashedFunction trashed = {});
    // Finds measured so far and their size. Cheap.
    ScanProgress progress() const;

private:
    Events events_;
    std::shared_ptr<SharedProgress<ScanProgress>> progress_;
};

}  // namespace velkin::app
