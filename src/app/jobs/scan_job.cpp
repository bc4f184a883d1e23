#include "app/jobs/scan_job.h"

#include <utility>

namespace velkin::app {

ScanJob::ScanJob(std::vector<std::string> paths, DropOptions options, Events events)
    : events_(std::move(events)), progress_(std::make_shared<SharedProgress<Progress>>())
{
    // Until the drop is planned on the worker: the bundles as they are named.
    progress_->update([&paths](Progress& now) {
        for (const std::string& path : paths) {
            if (isAppPath(path)) {
                if (now.bundles++ == 0) {
                    now.appPath = path;
                }
            }
        }
    });

    auto body = [this, progress = progress_, paths = std::move(paths),
                 options = std::move(options)](std::stop_token stop,
                                               const Worker::Outbox& outbox) {
        const std::vector<DroppedApp> apps = planDrop(paths).apps;
        progress->update([&apps](Progress& now) {
            now.bundles = static_cast<int>(apps.size());
            now.appPath = apps.empty() ? std::string() : apps.front().given;
        });
        outbox.post([this, apps] {
            if (!cancelled() && events_.planned) {
                events_.planned(apps);
            }
        });
        // Of the bundles already finished.
        int64_t doneItems = 0;
        int64_t doneBytes = 0;
        DropControl control;
        control.stop = stop;
        control.progress = [&](size_t i, const ScanProgress& p) {
            progress->update([&](Progress& now) {
                now.bundle = static_cast<int>(i);
                now.appPath = apps[i].given;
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
        control.refusedFolders = [&outbox, this](const std::vector<std::string>& folders) {
            outbox.post([this, folders] {
                if (!cancelled() && events_.refusedFolders) {
                    events_.refusedFolders(folders);
                }
            });
        };
        control.done = [&, this](size_t i, DropResult result) {
            const int bundle = static_cast<int>(i);
            if (!result.finds) {
                outbox.post([this, bundle, error = result.finds.error()] {
                    if (!cancelled()) {
                        events_.failed(bundle, error);
                    }
                });
                return;
            }
            doneItems += static_cast<int64_t>(result.finds->size());
            for (const Hit& hit : *result.finds) {
                doneBytes += hit.SizeBytes;
            }
            progress->update([&](Progress& now) {
                now.items = doneItems;
                now.bytes = doneBytes;
            });
            // Shared, since a posted call must be copyable and the rows must not be copied.
            auto rows = std::make_shared<PreparedRows>(std::move(*result.finds));
            outbox.post([this, bundle, rows, origin = std::move(result.origin)] {
                if (!cancelled()) {
                    events_.found(bundle, std::move(*rows), origin);
                }
            });
        };
        scanDrop(apps, options, control);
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
