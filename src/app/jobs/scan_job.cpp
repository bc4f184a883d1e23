#include "app/jobs/scan_job.h"

#include <utility>

namespace velkin::app {

ScanJob::ScanJob(std::vector<std::string> appPaths, ScanFunction scan, Events events)
    : events_(std::move(events)), progress_(std::make_shared<SharedProgress<Progress>>())
{
    progress_->update([&appPaths](Progress& now) {
        now.bundles = static_cast<int>(appPaths.size());
        if (!appPaths.empty()) {
            now.appPath = appPaths.front();
        }
    });

    auto body = [this, progress = progress_, appPaths = std::move(appPaths),
                 scan = std::move(scan)](std::stop_token stop, const Worker::Outbox& outbox) {
        // Of the bundles already finished.
        int64_t doneItems = 0;
        int64_t doneBytes = 0;
        DropControl control;
        control.stop = stop;
        control.progress = [&](size_t i, const ScanProgress& p) {
            progress->update([&](Progress& now) {
                now.bundle = static_cast<int>(i);
                now.appPath = appPaths[i];
                now.items = doneItems + p.items;
                now.bytes = doneBytes + p.bytes;
            });
        };
        control.indexGap = [&outbox, this](const Error& why) {
            outbox.post([this, why] {
                if (!cancelled() && events_.indexGap) {
                    events_.indexGap(why);
                }
            });
        };
        control.done = [&, this](size_t i, std::expected<std::vector<Hit>, Error> found) {
            const int bundle = static_cast<int>(i);
            if (!found) {
                outbox.post([this, bundle, error = found.error()] {
                    if (!cancelled()) {
                        events_.failed(bundle, error);
                    }
                });
                return;
            }
            doneItems += static_cast<int64_t>(found->size());
            for (const Hit& hit : *found) {
                doneBytes += hit.SizeBytes;
            }
            progress->update([&](Progress& now) {
                now.items = doneItems;
                now.bytes = doneBytes;
            });
            // Shared, since a posted call must be copyable and the rows must not be copied.
            auto rows = std::make_shared<PreparedRows>(std::move(*found));
            outbox.post([this, bundle, rows] {
                if (!cancelled()) {
                    events_.found(bundle, std::move(*rows));
                }
            });
        };
        scanDrop(appPaths, scan, control);
        outbox.post([this] {
            finish(events_.finished, cancelled());
        });
    };
    start(std::move(body));
}

ScanJob::Progress ScanJob::progress() const
{
    return progress_->get();
}

}  // namespace velkin::app
