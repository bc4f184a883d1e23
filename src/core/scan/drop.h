#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/receipts/install_records.h"
#include "core/scan/hit.h"
#include "core/scan/scanner.h"

namespace velkin {

// A drop of bundles, as the window, velkin-scan, the benchmark and the tests make it: which of
// the paths given are scanned, how, and what each bundle's scan says.

// Whether a dropped path is taken for a bundle: its name ends in ".app", letter case aside.
bool isAppPath(std::string_view path);

// One bundle of a drop.
struct DroppedApp {
    std::string given;   // as dropped: the first of the spellings that name this bundle
    std::string path;    // `given` made absolute and cleaned; what is scanned
    std::string listed;  // where it is listed: `path`, or where it leads when it is a link
};

// The paths of a drop as the drop takes them.
struct DropPlan {
    // In drop order, each bundle once: two paths of one bundle (the same folder on its volume,
    // a link and where it leads) are taken once, as first given.
    std::vector<DroppedApp> apps;
    std::vector<std::string> notApps;  // the paths that isAppPath passes over, as given
};

// Looks at each path (a status query, where a link leads): call it where the disk may be slow.
DropPlan planDrop(const std::vector<std::string>& paths);

// How a drop is scanned.
struct DropOptions {
    ScanRoots roots = defaultScanRoots();
    ScanOptions scan = kScanEverything;
    // Why macOS keeps the app at a bundle's listed path for itself, or empty; such a bundle is
    // not looked at and its result is that reason. Left empty, no bundle is refused.
    std::function<std::string(const std::string& listed)> protectedReason = {};
    // Scans one bundle in place of the drop's own Scanner (tests set a scan's pace with it); every
    // other rule of the drop still applies, and origins still come from the drop's records.
    BundleScan scanOne = {};
};

// What the drop says of one bundle.
struct DropResult {
    // Sorted by sortHits; the bundle itself starts unticked, with the reason, when it holds no
    // Contents/Info.plist. Or why it could not be scanned (its refusal, the scan's error).
    std::expected<std::vector<Hit>, Error> finds;
    AppOrigin origin;  // the packages or Homebrew cask that installed it; empty when not scanned
};

// How a drop is watched and stopped, and where each bundle's result goes.
struct DropControl {
    // Once requested, the drop ends soon; the bundle being scanned reports nothing.
    std::stop_token stop;
    // On the scanning thread, as ScanControl::progress, with the bundle's index in the drop;
    // once with nothing found yet as each bundle starts.
    std::function<void(size_t app, const ScanProgress&)> progress;
    // Once per drop, as ScanControl::indexGap, the first time a bundle's scan meets the gap.
    std::function<void(const Error& why)> indexGap;
    // After a bundle whose scan met folders that privacy protection refused to list: all such
    // folders of the drop so far (Scanner::refusedFolders).
    std::function<void(const std::vector<std::string>& folders)> refusedFolders;
    // Each bundle's result, in drop order.
    std::function<void(size_t app, DropResult result)> done;
};

// Scans `apps` (planDrop's) bundle after bundle with one Scanner over `options.roots`, which
// reads the whole drop's identities ahead on its first scan. Returns errCancelled when the stop
// ended it early.
Error scanDrop(const std::vector<DroppedApp>& apps, const DropOptions& options,
               const DropControl& control);

// planDrop and scanDrop in one; what isAppPath passes over is left out.
Error scanDrop(const std::vector<std::string>& paths, const DropOptions& options,
               const DropControl& control);

}  // namespace velkin
