#include "core/scan/drop.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/unicode.h"

namespace velkin {

namespace {

// What tells two paths of one bundle apart: the folder on its volume, or, for what cannot be
// looked at, the path's names as its volume compares them.
using BundleKey = std::pair<std::pair<uint64_t, uint64_t>, std::string>;

BundleKey keyOf(const std::string& path)
{
    if (const auto st = sysfs::stat(path)) {
        return {{static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino)}, {}};
    }
    return {{0, 0}, volumeIgnoresCase(parentDir(path)) ? nameKey(path) : path};
}

std::string listedPath(const std::string& path)
{
    const auto st = sysfs::lstat(path);
    if (!st || !S_ISLNK(st->st_mode)) {
        return path;
    }
    std::string target = resolvedPath(path);
    return target.empty() ? path : target;
}

bool hasInfoPlist(const std::string& appPath)
{
    const auto st = sysfs::lstat(joinPath(appPath, "Contents", "Info.plist"));
    return st && S_ISREG(st->st_mode);
}

// The bundle itself, when it has no Info.plist: nothing says it is an app, so it is listed for
// the user to judge but does not move unless ticked.
void untickBundleWithoutInfo(const std::string& listed, std::vector<Hit>& found)
{
    if (hasInfoPlist(listed)) {
        return;
    }
    for (Hit& hit : found) {
        if (hit.Kind == FindKind::App && cleanPath(hit.Path) == listed) {
            hit.Selected = false;
            hit.Reason = "no Info.plist: nothing says this folder is an app; unticked";
        }
    }
}

}  // namespace

bool isAppPath(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path.size() >= 4 && toLowerSimple(path.substr(path.size() - 4)) == ".app";
}

DropPlan planDrop(const std::vector<std::string>& paths)
{
    DropPlan plan;
    std::set<BundleKey> seen;
    for (const std::string& given : paths) {
        if (!isAppPath(given)) {
            plan.notApps.push_back(given);
            continue;
        }
        // A drop hands over absolute paths; a command line may not.
        const auto abs = absPath(given);
        DroppedApp app{given, abs ? *abs : cleanPath(given), {}};
        app.listed = abs ? listedPath(app.path) : app.path;
        if (seen.insert(keyOf(app.listed)).second) {
            plan.apps.push_back(std::move(app));
        }
    }
    return plan;
}

Error scanDrop(const std::vector<DroppedApp>& apps, const DropOptions& options,
               const DropControl& control)
{
    // One Scanner for the whole drop: its origins come from the records its scans read.
    Scanner scanner(options.roots, options.scan);
    bool prepared = false;
    bool told = false;  // of a gap in the index of installed apps
    size_t toldRefused = 0;  // folders privacy protection refused, told so far
    for (size_t i = 0; i < apps.size(); ++i) {
        if (control.stop.stop_requested()) {
            return errCancelled;
        }
        const DroppedApp& app = apps[i];
        ScanControl one;
        one.stop = control.stop;
        if (control.indexGap) {
            one.indexGap = [&control, &told](const Error& why) {
                if (!std::exchange(told, true)) {
                    control.indexGap(why);
                }
            };
        }
        if (control.progress) {
            control.progress(i, ScanProgress{});
            one.progress = [&control, i](const ScanProgress& p) { control.progress(i, p); };
        }
        DropResult result{std::unexpected(Error{}), {}};
        std::string refused = options.protectedReason ? options.protectedReason(app.listed) : "";
        if (!refused.empty()) {
            // Apps macOS keeps for itself are refused before anything of them is looked at.
            result.finds = std::unexpected(Error::make(std::move(refused)));
        } else if (options.scanOne) {
            result.finds = options.scanOne(app.path, one);
        } else {
            if (!std::exchange(prepared, true)) {
                std::vector<std::string> paths;
                for (const DroppedApp& a : apps) {
                    paths.push_back(a.path);
                }
                scanner.prepare(paths, control.stop);
            }
            result.finds = scanner.scan(app.path, one);
        }
        if (control.stop.stop_requested() ||
            (!result.finds && result.finds.error().is(errCancelled))) {
            return errCancelled;  // a bundle cut short reports nothing
        }
        if (result.finds) {
            untickBundleWithoutInfo(app.listed, *result.finds);
            result.origin = scanner.origin(app.path);
        }
        if (const auto& refusedFolders = scanner.refusedFolders();
            control.refusedFolders && refusedFolders.size() > toldRefused) {
            toldRefused = refusedFolders.size();
            control.refusedFolders(refusedFolders);
        }
        if (control.done) {
            control.done(i, std::move(result));
        }
    }
    return {};
}

Error scanDrop(const std::vector<std::string>& paths, const DropOptions& options,
               const DropControl& control)
{
    return scanDrop(planDrop(paths).apps, options, control);
}

}  // namespace velkin
