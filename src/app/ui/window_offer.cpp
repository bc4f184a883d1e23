// The window's watch on the folders of apps, and its offer, in a bar above the list, of what an
// app just removed left.

#include "app/ui/main_window.h"

#include <QListView>
#include <QMessageBox>

#include "app/jobs/trashed_scan.h"
#include "app/jobs/worker.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/ui/trash_offer.h"
#include "core/fs/paths.h"
#include "core/unicode.h"

namespace velkin::app {

void MainWindow::startWatching()
{
    if (!backend_.watchApps) {
        return;
    }
    std::vector<std::string> folders;
    for (const std::string& folder : backend_.orphanRoots.applications) {
        std::string path = folder;
        if (path == "~" || path.starts_with("~/")) {
            if (backend_.orphanRoots.home.empty()) {
                continue;
            }
            path = backend_.orphanRoots.home + path.substr(1);
        }
        // Nobody drags the system's own apps to the Trash.
        if (!path.starts_with("/System/")) {
            folders.push_back(std::move(path));
        }
    }
    watcher_ = new AppWatcher(std::move(folders), backend_.appGoneGrace,
                              [this](const WatchedApp& app) { appGone(app); }, this);
}

void MainWindow::appGone(const WatchedApp& app)
{
    // Listed here already: Velkin moved it, or the user will from the list.
    if (closed_ || hits_->findApp(app.path) >= 0) {
        return;
    }
    std::erase_if(offerScans_, [](const std::unique_ptr<Worker>& w) { return w->finished(); });
    ScanRoots roots = backend_.orphanRoots;
    // The window's cache serves one job at a time; this runs beside them.
    roots.cache.reset();
    DropOptions drop;
    drop.roots = backend_.roots;
    drop.roots.cache.reset();
    drop.protectedReason = backend_.checks.protectedReason;
    drop.scanOne = backend_.scan;
    OrphanFunction orphans = backend_.orphanScan;
    if (!orphans) {
        orphans = [known = backend_.knownApps](const ScanRoots& r, const ScanControl& control) {
            return scanOrphans(r, control, {.knownApps = known});
        };
    }
    const QString name = QString::fromStdString(app.name);
    offerScans_.push_back(std::make_unique<Worker>(
        [this, app, name, roots = std::move(roots), drop = std::move(drop),
         orphans = std::move(orphans),
         trashes = backend_.trashes](std::stop_token stop, const Worker::Outbox& outbox) {
            const std::string key = nameKey(app.identifier);
            // In a Trash, with its whole identity, unless another copy is installed.
            TrashedScan inTrash = scanTrashes(
                trashes ? trashes() : defaultTrashFolders(roots), roots, drop, stop, {},
                [&key](const TrashedApp& t) {
                    return t.copyInstalled.empty() && nameKey(t.identifier) == key;
                });
            PendingOffer offer;
            if (!inTrash.groups.empty()) {
                offer.trashed = std::move(inTrash.groups.front());
            } else if (!stop.stop_requested()) {
                // In no Trash (deleted, or a Trash Velkin may not look in): its leftovers by
                // the identity kept of it.
                ScanControl control;
                control.stop = stop;
                auto found = orphans(roots, control);
                if (found) {
                    const std::string appKey = nameKey(appIdentifierOf(app.identifier));
                    for (OrphanGroup& g : groupOrphans(std::move(*found), orphanNameHint)) {
                        if (nameKey(g.identifier) == appKey) {
                            offer.left = std::move(g);
                            break;
                        }
                    }
                }
            }
            outbox.post([this, name, offer = std::move(offer)]() mutable {
                offerReady(name, std::move(offer));
            });
        }));
}

void MainWindow::offerReady(const QString& name, PendingOffer offer)
{
    qint64 items = 0;
    qint64 bytes = 0;
    const auto count = [&](const Hit& h) {
        ++items;
        bytes += h.SizeBytes;
    };
    if (offer.trashed) {
        std::for_each(offer.trashed->finds.begin(), offer.trashed->finds.end(), count);
    } else if (offer.left) {
        for (const OrphanFind& f : offer.left->finds) {
            count(f.hit);
        }
    }
    if (closed_ || items == 0) {
        return;  // nothing left: nothing to offer
    }
    const bool inTrash = offer.trashed.has_value();
    offered_ = std::move(offer);
    trashOffer_->offer(trashOfferText(name, inTrash, items, bytes));
}

void MainWindow::showOffer()
{
    if (!offered_) {
        return;
    }
    if (busy() || sheet_ || closed_) {
        trashOffer_->show();  // still offered once the job is done
        return;
    }
    const int app = offered_->trashed ? listTrashedGroup(std::move(*offered_->trashed))
                                      : listOrphanGroup(std::move(*offered_->left));
    offered_.reset();
    showList(true);
    updateControls();
    const int row = grouped_->headerRow(app);
    if (row >= 0) {
        list_->scrollTo(grouped_->index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

}  // namespace velkin::app
