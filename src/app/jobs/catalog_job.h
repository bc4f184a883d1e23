#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/app_checks.h"
#include "app/apps/apps_model.h"
#include "core/scan/app_catalog.h"

namespace velkin::app {

class Worker;

// Lists the installed apps on a worker and hands them to the UI thread as they come: first the
// rows in batches (facts, source, icon), then when each was last opened (one question for all),
// whether each runs or macOS keeps it, and last the bundles' sizes, measured one after another
// and handed over a batch at a time. Destroying the job stops it.
class CatalogJob {
public:
    struct Events {
        std::function<void(std::vector<AppRow> rows)> listed;
        // Once every bundle is listed: where a bound was reached, or empty.
        std::function<void(const QString& boundReached)> allListed;
        std::function<void(std::vector<std::pair<int, LastOpened>> when)> lastOpened;
        std::function<void(std::vector<std::pair<int, QString>> warnings)> warnings;
        std::function<void(std::vector<std::pair<int, int64_t>> sizes)> sized;
        std::function<void()> finished;
    };

    CatalogJob(CatalogOptions options, LastOpenedLookup lastOpened, AppChecks checks,
               Events events);
    ~CatalogJob();
    CatalogJob(const CatalogJob&) = delete;
    CatalogJob& operator=(const CatalogJob&) = delete;

    // Asks the worker to stop without waiting for it; what it posts later still arrives.
    void requestStop();
    bool finished() const;

private:
    std::unique_ptr<Worker> worker_;
};

}  // namespace velkin::app
