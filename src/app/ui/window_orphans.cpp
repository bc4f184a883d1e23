// The window's leftovers of deleted apps: their search, their groups, and whose they are just
// before a move.

#include "app/ui/main_window.h"

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QStackedWidget>

#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "app/jobs/trashed_scan.h"
#include "app/jobs/worker.h"
#include "app/results/grouped_rows.h"
#include "app/results/hits_model.h"
#include "app/ui/message_queue.h"
#include "app/ui/status_texts.h"
#include "core/fs/privacy_access.h"
#include "core/fs/paths.h"
#include "core/scan/orphans.h"
#include "core/scan/trashed_apps.h"

namespace velkin::app {


// Starts the search, whose results come back through the events set up here. trashedFound has to
// run before orphansFound, which reads trashedApps_ to drop leftovers already listed with an app
// in a Trash. orphanScanFinished ends the job and releases the hold, cancelled or not.
void MainWindow::onFindOrphans()
{
    if (busy() || closed_ || sheet_) {
        return;
    }
    // Keeps background passes from thinning the list while results come in; orphanScanFinished
    // lets go of it.
    hold_.emplace(*prune_);
    OrphanFunction scan = backend_.orphanScan;
    if (!scan) {
        // The known apps are copied into the function, so the scan never reaches back into the
        // window for them.
        scan = [known = backend_.knownApps](const ScanRoots& roots, const ScanControl& control) {
            return scanOrphans(roots, control, {.knownApps = known});
        };
    }
    DropOptions drop;
    // These roots keep their cache, which appGone has to reset: this search is itself the window's
    // one job, not a scan running beside it.
    drop.roots = backend_.roots;
    drop.protectedReason = backend_.checks.protectedReason;
    drop.scanOne = backend_.scan;
    TrashedFunction trashed = [drop = std::move(drop), trashes = backend_.trashes](
                                  const ScanRoots& roots, std::stop_token stop,
                                  const std::function<void(const ScanProgress&)>& progress) {
        return scanTrashes(trashes ? trashes() : defaultTrashFolders(roots), roots, drop, stop,
                           progress);
    };
    OrphanJob::Events events;
    events.trashed = [this](TrashedScan found) { trashedFound(std::move(found)); };
    events.found = [this](std::vector<OrphanGroup> found) { orphansFound(std::move(found)); };
    events.failed = [this](const Error& error) {
        // Complete or nothing: a guess at what is nobody's could list a live app's data.
        if (!closed_) {
            messages_->information(
                QStringLiteral("Leftovers not listed"),
                QStringLiteral("Velkin lists leftovers only when it can look at every installed "
                               "app, and it could not: %1")
                    .arg(QString::fromStdString(error.message())));
        }
    };
    events.refusedFolders = [this](const std::vector<std::string>& folders) {
        refusedFolders_ = folders;
        setPrivacyNotice(privacyNoticeText());
    };
    events.finished = [this](bool cancelled) { orphanScanFinished(cancelled); };
    setPrivacyNotice({});  // until this scan meets such folders again
    // The notice is built from these two lists, so refusals of an earlier search would come back
    // with the next notice if they stayed.
    refusedFolders_.clear();
    refusedTrashes_.clear();
    orphanJob_ = std::make_unique<OrphanJob>(backend_.orphanRoots, std::move(scan),
                                             std::move(events), std::move(trashed));
    updateControls();
    updateProgress();
}

void MainWindow::trashedFound(TrashedScan trashed)
{
    // A new search replaces the apps in a Trash listed before, ahead of its leftovers.
    for (const int app : trashedApps_) {
        hits_->replaceAppHits(app, std::vector<Hit>{});
    }
    // Emptied before the new groups are added, so that orphansFound can take an empty set to mean
    // that this search found no app in a Trash.
    trashedApps_.clear();
    for (TrashedGroup& group : trashed.groups) {
        listTrashedGroup(std::move(group));
    }
    // Said with what the orphan scan was refused, each folder once.
    for (std::string& folder : trashed.refusedFolders) {
        // The notice gives this list's size, so a repeat would inflate it: with A held and A and B
        // arriving, the list must end at 2, not 3.
        if (std::find(refusedFolders_.begin(), refusedFolders_.end(), folder) ==
            refusedFolders_.end()) {
            refusedFolders_.push_back(std::move(folder));
        }
    }
    refusedTrashes_ = std::move(trashed.refused);
    if (!refusedTrashes_.empty() || !refusedFolders_.empty()) {
        setPrivacyNotice(privacyNoticeText());
    }
}

// Shared by the search and by showOffer, which needs the returned number to scroll to the group's
// header.
int MainWindow::listTrashedGroup(TrashedGroup group)
{
    // Keyed by the bundle's path, as a dropped app is; its ticks are the trashed scan's.
    const int app = hits_->addApp(group.path);
    trashedApps_.insert(app);
    hits_->setAppFacts(app, std::move(group.facts));
    hits_->replaceAppHits(app, std::move(group.finds));
    return app;
}

int MainWindow::listOrphanGroup(OrphanGroup group)
{
    std::vector<Hit> hits;
    for (OrphanFind& find : group.finds) {
        // Each find keeps the identifier it is named for: ownership is decided again by it.
        orphanIds_[find.hit.Path] = find.identifier;
        // Moved only after its Path has served as the key above; the other way round the
        // identifier would be filed under a moved-from string.
        hits.push_back(std::move(find.hit));
    }
    // Keyed by the identifier: a dropped bundle's key is an absolute path, never this.
    const int app = hits_->addApp(group.identifier);
    orphanApps_.insert(app);
    hits_->setAppFacts(app, AppFacts{.name = QString::fromStdString(group.name),
                                     .origin = QString::fromStdString(group.identifier),
                                     .removed = true});
    hits_->replaceAppHits(app, std::move(hits));
    return app;
}

void MainWindow::orphansFound(std::vector<OrphanGroup> found)
{
    // A new search replaces the leftovers listed before; dropped apps keep their rows.
    for (const int app : orphanApps_) {
        // The numbers stay in orphanApps_: an emptied app has no rows and so isn't counted by
        // removedAppsListed, and its key is still an identifier, not a path. The loop ends before
        // listOrphanGroup inserts into the same set.
        hits_->replaceAppHits(app, std::vector<Hit>{});
    }
    orphanIds_.clear();
    // What an app in a Trash was listed with is that app's, once.
    std::unordered_set<std::string> listed;
    for (const int app : trashedApps_) {
        for (size_t row = 0; row < hits_->hits().size(); ++row) {
            if (hits_->appOf(row) == app) {
                listed.insert(hits_->hits()[row].Path);
            }
        }
    }
    bool any = false;
    for (OrphanGroup& group : found) {
        // If P is already listed with a trashed app, a group of P and Q keeps Q alone, and a group
        // of only P is left out altogether.
        std::erase_if(group.finds,
                      [&listed](const OrphanFind& f) { return listed.contains(f.hit.Path); });
        if (group.finds.empty()) {
            continue;
        }
        any = true;
        listOrphanGroup(std::move(group));
    }
    // Apps found in a Trash count as a result too, even when no other leftovers remain.
    if (!any && trashedApps_.empty() && !closed_) {
        messages_->information(QStringLiteral("No leftovers found"),
                               QStringLiteral("No app that is no longer installed left anything "
                                              "in the places Velkin looks."));
    }
}

void MainWindow::orphanScanFinished(bool cancelled)
{
    orphanJob_.reset();
    hold_.reset();
    showList(!hits_->hits().empty());
    // After showList, since the heading shows only while the list is the current page.
    updateLeftoversHeading();
    // A cancelled search leaves the list scrolled where the user had it.
    if (!cancelled) {
        scrollToRemovedApps();
    }
    endJob();
}

int MainWindow::removedAppsListed() const
{
    int count = 0;
    for (const auto* apps : {&trashedApps_, &orphanApps_}) {
        for (const int app : *apps) {
            // Apps emptied by a newer search are still in the sets: totals of 4, 0 and 2 rows
            // count as 2 apps.
            count += hits_->appTotals(app).rows > 0 ? 1 : 0;
        }
    }
    return count;
}

void MainWindow::updateLeftoversHeading()
{
    if (leftoversHeading_ == nullptr) {
        return;  // while the window is being made
    }
    const int count = removedAppsListed();
    leftoversHeading_->setText(leftoversHeadingText(count));
    leftoversHeading_->setVisible(count > 0 && center_->currentWidget() == list_);
}

void MainWindow::scrollToRemovedApps()
{
    // The first removed app's header at the top, so the search's groups are what one sees.
    int first = -1;
    for (const auto* apps : {&trashedApps_, &orphanApps_}) {
        for (const int app : *apps) {
            const int row = grouped_->headerRow(app);
            // The sets are not in row order, so the smallest row is sought and -1, no header, is
            // passed over: 12, -1 and 5 give 5.
            if (row >= 0 && (first < 0 || row < first)) {
                first = row;
            }
        }
    }
    if (first >= 0) {
        list_->scrollTo(grouped_->index(first, 0), QAbstractItemView::PositionAtTop);
    }
}

// Empty when nothing was refused, the same value onFindOrphans passes to clear the notice.
QString MainWindow::privacyNoticeText() const
{
    QStringList lines;
    if (!refusedTrashes_.empty()) {
        lines << QString::fromLatin1(kTrashRefusedNotice);
    }
    if (!refusedFolders_.empty()) {
        lines << QString::fromStdString(refusedFoldersNotice(refusedFolders_.size()));
    }
    return lines.join(QLatin1Char('\n'));
}

// Asks again, just before the move, whether a ticked leftover now belongs to an installed app.
// Without ticked leftovers the move starts at once; otherwise a worker looks and recheckDone takes
// the owned ones out first.
void MainWindow::recheckThenMove(std::vector<MoveItem> items)
{
    // Cleared here and not in startMove: a Move Anyway after a refused record starts again without
    // a recheck, and its summary still needs these names.
    ownedNow_.clear();
    std::vector<OrphanFind> finds;
    std::vector<size_t> rows;
    for (size_t row = 0; row < hits_->hits().size(); ++row) {
        const int app = hits_->appOf(row);
        if (hits_->hits()[row].Selected && orphanApps_.contains(app)) {
            const auto id = orphanIds_.find(hits_->hits()[row].Path);
            // Without an identifier of its own, a find is judged by its group's, which is the
            // app's key.
            finds.push_back({hits_->hits()[row],
                             id != orphanIds_.end() ? id->second : hits_->appPath(app)});
            // Kept parallel to finds, so that the answer at i belongs to the row at i.
            rows.push_back(row);
        }
    }
    if (finds.empty()) {
        // With false, a move that can't be recorded is refused, and moveFinished asks the user.
        startMove(std::move(items), false);
        return;
    }
    // The rows stay as they are until the answer is counted against them.
    hits_->setLocked(true);
    hold_.emplace(*prune_);
    // The worker has its own copies and leaves the list alone; recheckDone applies the answer.
    recheck_ = std::make_unique<Worker>(
        [this, finds = std::move(finds), rows = std::move(rows), items = std::move(items),
         roots = backend_.orphanRoots, known = backend_.knownApps](
            std::stop_token, const Worker::Outbox& outbox) mutable {
            std::vector<std::string> owned = recheckOrphans(finds, roots, {.knownApps = known});
            outbox.post([this, items = std::move(items), rows = std::move(rows),
                         owned = std::move(owned)]() mutable {
                recheckDone(std::move(items), rows, owned);
            });
        });
    updateControls();
    updateProgress();
}

void MainWindow::recheckDone(std::vector<MoveItem> items, const std::vector<size_t>& rows,
                             const std::vector<std::string>& owned)
{
    // Ended before startMove, which returns without moving anything while the window is busy.
    recheck_.reset();
    hits_->setLocked(false);
    hold_.reset();
    std::unordered_set<std::string> stay;
    std::vector<size_t> untick;
    // An empty answer means nobody owns the item. With rows 3, 7, 9 and only the second answer
    // filled, row 7 gets the reason, loses its tick and its path leaves the move; 3 and 9 go on.
    for (size_t i = 0; i < rows.size() && i < owned.size(); ++i) {
        if (owned[i].empty()) {
            continue;
        }
        hits_->setReason(rows[i], owned[i]);
        untick.push_back(rows[i]);
        stay.insert(hits_->hits()[rows[i]].Path);
        ownedNow_.append(QString::fromStdString(owned[i]));
    }
    hits_->setRowsSelected(untick, false);
    std::erase_if(items, [&stay](const MoveItem& item) { return stay.contains(item.path); });
    if (closed_) {
        endJob();
        return;
    }
    // Everything to be moved turned out to be owned. No move follows to end the job or to report
    // the owners, so both happen here.
    if (items.empty()) {
        endJob();
        messages_->information(QStringLiteral("Nothing moved"),
                               QStringLiteral("Nothing was moved to the Trash.") +
                                   ownedText(ownedNow_));
        ownedNow_.clear();
        return;
    }
    updateControls();
    // ownedNow_ stays filled on this path: moveFinished adds it to the summary and then clears it.
    startMove(std::move(items), false);
}

}  // namespace velkin::app
