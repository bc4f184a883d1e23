#include "app/jobs/orphan_job.h"

#include <utility>

namespace velkin::app {

OrphanJob::OrphanJob(ScanRoots roots, OrphanFunction scan, Events events, TrashedFunction trashed)
    : events_(std::move(events)), progress_(std::make_shared<SharedProgress<ScanProgress>>())
{
    auto body = [this, progress = progress_, roots = std::move(roots), scan = std::move(scan),
                 trashed = std::move(trashed)](std::stop_token stop, const Worker::Outbox& outbox) {
        const auto tell = [&progress](const ScanProgress& p) {
            progress->update([&p](ScanProgress& now) { now = p; });
        };
        TrashedScan inTrash;
        if (trashed) {
            inTrash = trashed(roots, stop, tell);
        }
        ScanControl control;
        control.stop = stop;
        // The Trash's finds stay counted while the Library is looked through.
        ScanProgress before;
        for (const TrashedGroup& g : inTrash.groups) {
            before.items += static_cast<int64_t>(g.finds.size());
            for (const Hit& h : g.finds) {
                before.bytes += h.SizeBytes;
            }
        }
        control.progress = [&tell, before](const ScanProgress& p) {
            tell(ScanProgress{before.items + p.items, before.bytes + p.bytes});
        };
        control.refusedFolders = [this, &outbox](const std::vector<std::string>& folders) {
            outbox.post([this, folders] {
                if (!cancelled() && events_.refusedFolders) {
                    events_.refusedFolders(folders);
                }
            });
        };
        auto scanned = scan(roots, control);
        // Named here: a job's name is read from its file, never on the UI thread.
        std::expected<std::vector<OrphanGroup>, Error> found =
            scanned ? std::expected<std::vector<OrphanGroup>, Error>(
                          groupOrphans(std::move(*scanned), orphanNameHint))
                    : std::unexpected(scanned.error());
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
