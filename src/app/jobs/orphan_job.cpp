#include "app/jobs/orphan_job.h"

#include <utility>

namespace velkin::app {

OrphanJob::OrphanJob(ScanRoots roots, OrphanFunction scan, Events events, TrashedFunction trashed)
    : events_(std::move(events)), progress_(std::make_shared<SharedProgress<ScanProgress>>())
{
    auto body = [this, progress = progress_, roots = std::move(roots), scan = std::move(scan),
                 trashed = std::move(trashed)](std::stop_token stop, const Worker::Outbox& outbox) {
        std::vector<TrashedGroup> inTrash;
        if (trashed) {
            inTrash = trashed(roots, stop);
        }
        ScanControl control;
        control.stop = stop;
        control.progress = [&progress](const ScanProgress& p) {
            progress->update([&p](ScanProgress& now) { now = p; });
        };
        control.refusedFolders = [this, &outbox](const std::vector<std::string>& folders) {
            outbox.post([this, folders] {
                if (!cancelled() && events_.refusedFolders) {
                    events_.refusedFolders(folders);
                }
            });
        };
        auto found = scan(roots, control);
        outbox.post([this, found = std::move(found), inTrash = std::move(inTrash)]() mutable {
            if (!cancelled()) {
                if (events_.trashed) {
                    events_.trashed(std::move(inTrash));
                }
                if (found) {
                    events_.found(std::move(*found));
                } else if (!found.error().is(errCancelled)) {
                    events_.failed(found.error());
                }
            }
            finish(events_.finished, cancelled());
        });
    };
    start(std::move(body));
}

ScanProgress OrphanJob::progress() const
{
    return progress_->get();
}

}  // namespace velkin::app
