/*
 * Turns the apps lying in the Trash folders into groups of finds, working on the caller's thread.
 * Folders that refuse listing are set aside, the remaining apps are filtered and planned like a
 * drop, and callbacks then fill the result while the scan runs. A requested stop does not discard
 * the groups already finished.
 */
#include "app/jobs/trashed_scan.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

#include "core/fs/paths.h"
#include "core/fs/privacy_access.h"
#include "core/trash/volume_trash.h"

namespace velkin::app {

std::vector<std::string> defaultTrashFolders(const ScanRoots& roots)
{
    return trashFolders(roots.home, ::getuid());
}

TrashedScan scanTrashes(std::vector<std::string> trashes, const ScanRoots& orphanRoots,
                        const DropOptions& drop, std::stop_token stop,
                        const std::function<void(const ScanProgress&)>& progress,
                        const std::function<bool(const TrashedApp&)>& only)
{
    TrashedScan out;
    // The test also records what it removes, so a refused folder is reported and never reaches
    // `trashedApps`.
    std::erase_if(trashes, [&out](const std::string& dir) {
        if (listingRefused(dir)) {
            out.refused.push_back(dir);
            return true;
        }
        return false;
    });
    std::vector<TrashedApp> apps = trashedApps(trashes, orphanRoots);
    if (only) {
        std::erase_if(apps, [&only](const TrashedApp& app) { return !only(app); });
    }
    const DropPlan plan = planDrop(trashedPaths(apps));
    ScanProgress done;
    DropControl control;
    control.stop = stop;
    // `done` holds the finished apps only: with 2 finds of 300 bytes done, a report of 1 and 40 is
    // passed on as 3 and 340.
    control.progress = [&](size_t, const ScanProgress& p) {
        if (progress) {
            progress(ScanProgress{done.items + p.items, done.bytes + p.bytes});
        }
    };
    control.refusedFolders = [&out](const std::vector<std::string>& folders) {
        // Replaced rather than appended, or folders named in earlier calls would be repeated.
        out.refusedFolders = folders;  // all of the drop so far
    };
    control.done = [&](size_t i, DropResult result) {
        // One that cannot be scanned (refused, unreadable) is no group of leftovers.
        if (!result.finds) {
            return;
        }
        // `i` counts the plan's apps, not those in `apps`. Facts are read only for an app whose
        // scan succeeded.
        AppFacts facts = readAppFacts(plan.apps[i].listed);
        facts.installer = QString::fromStdString(result.origin.text());
        facts.origin = facts.installer;
        for (const Hit& h : *result.finds) {
            ++done.items;
            done.bytes += h.SizeBytes;
        }
        out.groups.push_back({plan.apps[i].listed, std::move(facts), std::move(*result.finds)});
    };
    scanTrashed(plan.apps, apps, drop, control);
    return out;
}

}  // namespace velkin::app
