// The window's leftovers of deleted apps: their search, their groups, and whose they are just
// before a move.

#include "app/ui/main_window.h"

#include <QMessageBox>

#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "app/jobs/worker.h"
#include "app/results/hits_model.h"
#include "app/ui/message_queue.h"
#include "app/ui/status_texts.h"
#include "core/fs/privacy_access.h"
#include "core/fs/paths.h"
#include "core/scan/orphans.h"
#include "core/scan/trashed_apps.h"
#include "core/trash/volume_trash.h"

namespace velkin::app {

namespace {

std::vector<std::string> defaultTrashes(const ScanRoots& roots)
{
    std::vector<std::string> trashes;
    if (!roots.home.empty()) {
        trashes.push_back(joinPath(roots.home, ".Trash"));
    }
    for (const VolumeTrash& v : existingVolumeTrashes(::getuid())) {
        trashes.push_back(v.path);
    }
    return trashes;
}

}  // namespace

void MainWindow::onFindOrphans()
{
    if (busy() || closed_ || sheet_) {
        return;
    }
    hold_.emplace(*prune_);
    OrphanFunction scan = backend_.orphanScan;
    if (!scan) {
        scan = [known = backend_.knownApps](const ScanRoots& roots, const ScanControl& control) {
            return scanOrphans(roots, control, {.knownApps = known});
        };
    }
    DropOptions drop;
    drop.roots = backend_.roots;
    drop.protectedReason = backend_.checks.protectedReason;
    drop.scanOne = backend_.scan;
    TrashedFunction trashed = [drop = std::move(drop), trashes = backend_.trashes](
                                  const ScanRoots& roots, std::stop_token stop) {
        const std::vector<TrashedApp> apps =
            trashedApps(trashes ? trashes() : defaultTrashes(roots), roots);
        const DropPlan plan = planDrop(trashedPaths(apps));
        std::vector<TrashedGroup> groups;
        DropControl control;
        control.stop = stop;
        control.done = [&](size_t i, DropResult result) {
            // One that cannot be scanned (refused, unreadable) is no group of leftovers.
            if (!result.finds) {
                return;
            }
            AppFacts facts = readAppFacts(plan.apps[i].listed);
            facts.installer = QString::fromStdString(result.origin.text());
            facts.origin = facts.installer;
            groups.push_back({plan.apps[i].listed, std::move(facts), std::move(*result.finds)});
        };
        scanTrashed(plan.apps, apps, drop, control);
        return groups;
    };
    OrphanJob::Events events;
    events.trashed = [this](std::vector<TrashedGroup> found) { trashedFound(std::move(found)); };
    events.found = [this](std::vector<OrphanFind> found) { orphansFound(std::move(found)); };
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
        setPrivacyNotice(QString::fromStdString(refusedFoldersNotice(folders.size())));
    };
    events.finished = [this](bool cancelled) { orphanScanFinished(cancelled); };
    setPrivacyNotice({});  // until this scan meets such folders again
    refusedFolders_.clear();
    orphanJob_ = std::make_unique<OrphanJob>(backend_.orphanRoots, std::move(scan),
                                             std::move(events), std::move(trashed));
    updateControls();
    updateProgress();
}

void MainWindow::trashedFound(std::vector<TrashedGroup> trashed)
{
    // A new search replaces the apps in a Trash listed before, ahead of its leftovers.
    for (const int app : trashedApps_) {
        hits_->replaceAppHits(app, std::vector<Hit>{});
    }
    trashedApps_.clear();
    for (TrashedGroup& group : trashed) {
        // Keyed by the bundle's path, as a dropped app is; its ticks are the trashed scan's.
        const int app = hits_->addApp(group.path);
        trashedApps_.insert(app);
        hits_->setAppFacts(app, std::move(group.facts));
        hits_->replaceAppHits(app, std::move(group.finds));
    }
}

void MainWindow::orphansFound(std::vector<OrphanFind> found)
{
    // A new search replaces the leftovers listed before; dropped apps keep their rows.
    for (const int app : orphanApps_) {
        hits_->replaceAppHits(app, std::vector<Hit>{});
    }
    std::vector<std::pair<std::string, std::vector<Hit>>> groups;
    for (OrphanFind& find : found) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&find](const auto& g) { return g.first == find.identifier; });
        if (it == groups.end()) {
            it = groups.insert(groups.end(), {find.identifier, {}});
        }
        it->second.push_back(std::move(find.hit));
    }
    for (auto& [identifier, hits] : groups) {
        // Keyed by the identifier: a dropped bundle's key is an absolute path, never this.
        const int app = hits_->addApp(identifier);
        orphanApps_.insert(app);
        hits_->setAppFacts(app, AppFacts{.name = QString::fromStdString(identifier)});
        hits_->replaceAppHits(app, std::move(hits));
    }
    if (found.empty() && trashedApps_.empty() && !closed_) {
        messages_->information(QStringLiteral("No leftovers found"),
                               QStringLiteral("No app that is no longer installed left anything "
                                              "in the places Velkin looks."));
    }
}

void MainWindow::orphanScanFinished(bool)
{
    orphanJob_.reset();
    hold_.reset();
    showList(!hits_->hits().empty());
    endJob();
}

void MainWindow::recheckThenMove(std::vector<MoveItem> items)
{
    ownedNow_.clear();
    std::vector<OrphanFind> finds;
    std::vector<size_t> rows;
    for (size_t row = 0; row < hits_->hits().size(); ++row) {
        const int app = hits_->appOf(row);
        if (hits_->hits()[row].Selected && orphanApps_.contains(app)) {
            finds.push_back({hits_->hits()[row], hits_->appPath(app)});
            rows.push_back(row);
        }
    }
    if (finds.empty()) {
        startMove(std::move(items), false);
        return;
    }
    // The rows stay as they are until the answer is counted against them.
    hits_->setLocked(true);
    hold_.emplace(*prune_);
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
    recheck_.reset();
    hits_->setLocked(false);
    hold_.reset();
    std::unordered_set<std::string> stay;
    std::vector<size_t> untick;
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
    if (items.empty()) {
        endJob();
        messages_->information(QStringLiteral("Nothing moved"),
                               QStringLiteral("Nothing was moved to the Trash.") +
                                   ownedText(ownedNow_));
        ownedNow_.clear();
        return;
    }
    updateControls();
    startMove(std::move(items), false);
}

}  // namespace velkin::app
