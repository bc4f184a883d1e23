#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/jobs/job.h"
#include "app/results/prepared_rows.h"
#include "core/error.h"
#include "core/scan/drop.h"
#include "core/scan/hit.h"
#include "core/scan/scanner.h"

namespace velkin::app {

// Scans one bundle; runs on the job's worker thread and may report progress through `control`
// and must end soon, with errCancelled, once its stop is requested.
using ScanFunction = BundleScan;

// The scans of one drop (core/scan/drop.h), bundle after bundle in drop order, on a thread of
// their own: first which bundles the drop takes, then each bundle's finds, or its error, as
// soon as that bundle is done.
//
// Cancel: from then on nothing of this job reaches the window but `finished(true)`, once the
// worker has stopped; a bundle being scanned leaves nothing behind.
class ScanJob : public Job {
public:
    struct Events {
        // Before any find: the bundles of the drop (planDrop), which `bundle` counts below.
        std::function<void(std::vector<DroppedApp> apps)> planned;
        // Made ready for the list on the worker, with the installer that the drop's records name.
        std::function<void(int bundle, PreparedRows found, const AppOrigin& origin)> found;
        std::function<void(int bundle, const Error& error)> failed;
        // At most once per drop, before the finds it concerns: not every installed app could be
        // looked at (ScanControl::indexGap).
        std::function<void(const Error& why)> indexGap;
        // After a bundle that met folders privacy protection refused to list: all of the drop's
        // so far (DropControl::refusedFolders).
        std::function<void(const std::vector<std::string>& folders)> refusedFolders;
        // Last of all, once the worker is done with its bundles. The job may be destroyed here.
        std::function<void(bool cancelled)> finished;
    };

    // Where the scan has got to, as the window shows it.
    struct Progress {
        int bundle = 0;  // 0-based, in drop order
        int bundles = 0;
        std::string appPath;  // of that bundle, as dropped
        int64_t items = 0;    // finds measured so far in this drop
        int64_t bytes = 0;    // and their size, as far as it has been added up
    };

    // Starts at once with the paths dropped. Make, use and destroy it on the UI thread.
    ScanJob(std::vector<std::string> paths, DropOptions options, Events events);
    // Cheap: the worker keeps it current, the window reads it a few times a second.
    Progress progress() const;

private:
    Events events_;
    std::shared_ptr<SharedProgress<Progress>> progress_;
};

}  // namespace velkin::app
