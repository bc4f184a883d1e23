#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/library/layout.h"
#include "core/scan/hit.h"
#include "core/scan/installed_apps.h"
#include "core/settings/exclusions.h"

namespace velkin {

struct AppOrigin;  // core/receipts/install_records.h
class ScanCache;   // core/scan/scan_cache.h

struct ScanOptions {
    bool IncludeAppBundle = false;  // the bundle itself as an "App" entry
    bool IncludeCaches = false;     // the user's Caches folder
    bool IncludeLogs = false;       // the user's Logs folder
};

// Returned, as this very value, when the dropped path is no directory ending in ".app".
inline const Error errNotAnApp = Error::make("not an app bundle");

// What a drop on the window scans: the bundle itself, the Caches and the Logs.
inline constexpr ScanOptions kScanEverything{
    .IncludeAppBundle = true, .IncludeCaches = true, .IncludeLogs = true};

// Returned, wrapped with where it leads, when a dropped link leads to no folder ending in ".app"
// that holds Contents/Info.plist.
inline const Error errLinkNotAnApp = Error::make("the link does not lead to an app bundle");

// Returned, wrapped "the app <identifier> is never listed", for a bundle whose app the user chose never to see
// listed (ScanRoots::neverList).
inline const Error errNeverListed =
    Error::make("remove it from the list in Settings\u2026 to have it listed again");

// Where a scan looks. The window and velkin-scan take HOME and /Library; tests and
// `velkin-scan --home/--library` point them elsewhere (a mounted system, a fixture).
struct ScanRoots {
    std::string home;                        // its Library is searched; empty: HOME is unset
    std::string systemLibrary = "/Library";  // the machine-wide Library
    // Where the installed applications are, to tell whose a Library entry is: the bundles in
    // these folders and one level down. A leading "~/" stands for `home`; other relative
    // entries are ignored. The folder of each dropped bundle is always added, and so are the
    // system's own apps under `systemRoot` (System/Applications, System/Library/CoreServices).
    std::vector<std::string> applications = {"/Applications", "~/Applications"};
    // The system whose package receipts (var/db/receipts) and Homebrew Caskroom say what was
    // installed with an app: "/" for this machine; empty reads none.
    std::string systemRoot{};
    IndexBounds indexBounds = {};  // how far the index of installed apps looks
    // What scans keep from one to the next (the installed apps' identities, the launchd jobs),
    // each checked against the disk before it is used; none: everything is read anew.
    std::shared_ptr<ScanCache> cache{};
    // What the user chose never to see listed: no scan over these roots lists such an item or
    // anything of such an app. None: nothing is kept off.
    std::shared_ptr<const NeverList> neverList{};
};

// HOME (empty when it is unset, empty or not absolute), /Library and the two Applications.
ScanRoots defaultScanRoots();

// The system volume (`systemRoot`, else the machine Library's volume) and the home whose
// protected folders no scan ever lists, each volume asked whether it ignores case.
ProtectedRoots protectedRootsOf(const ScanRoots& roots);

// Where a scan has got to: `items` finds measured so far in this bundle and their `bytes`,
// counting the part of a tree the size walk has already added up.
struct ScanProgress {
    int64_t items = 0;
    int64_t bytes = 0;
};

// Lets a caller watch a scan and stop it; both members may be left empty.
struct ScanControl {
    // Once a stop is requested, the scan ends soon with errCancelled.
    std::stop_token stop;
    // Called on the scanning thread after each find and every few thousand entries of a walk.
    std::function<void(const ScanProgress&)> progress;
    // Called on the scanning thread, before any find, when not every installed app could be
    // looked at (Scanner::indexGap says why): the finds another app might own start unticked.
    std::function<void(const Error& why)> indexGap = {};
    // The orphan scan's, once at its end: the folders privacy protection refused to list.
    std::function<void(const std::vector<std::string>& folders)> refusedFolders = {};
};

// One scanner serves one drop: what it learns of the locations (their listings, the launchd
// jobs in them) and of the installed apps is kept and reused for every bundle scanned with it,
// so a drop of many bundles lists each folder once. Nothing is kept beyond the scanner but what
// ScanRoots::cache keeps, and what changes on disk while it lives is not seen again. Use it from
// one thread at a time.
class Scanner {
public:
    Scanner(ScanRoots roots, ScanOptions opts);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Reads ahead the identities of a drop's bundles, so that each folder's listing is matched
    // against all their names in one pass; their scans then take what was read. Paths that are
    // no bundle are passed over here (their scans say why). Optional: a bundle not read ahead
    // is matched on its own.
    void prepare(const std::vector<std::string>& appPaths, std::stop_token stop = {});

    // Finds what the bundle at `appPath` left in the two Library folders. A path that is a
    // symbolic link is resolved once, and must lead to a folder ending in ".app" that holds
    // Contents/Info.plist (errLinkNotAnApp otherwise); the scan then is of where it leads. The
    // result is sorted by sortHits; every hit says why it is the app's (Hit::Reason), and what
    // another installed app may use too, or what only extends the app's identifier, starts
    // unticked. Fails with the status query's error or errNotAnApp for a path that is no
    // bundle, and with errCancelled when `control.stop` was requested.
    std::expected<std::vector<Hit>, Error> scan(std::string_view appPath,
                                                const ScanControl& control = {});

    // The packages and the Homebrew cask that installed the bundle at `appPath`, by their own
    // records (read once per scanner, as the scan reads them).
    AppOrigin origin(std::string_view appPath);

    // Why the index of installed apps is incomplete: the first of its bounds reached and where
    // ("at least 65536 entries in /Applications"), or why a folder of apps could not be listed;
    // no error while it is whole. The finds it would have decided start unticked, and say so.
    Error indexGap() const;
    bool indexIncomplete() const { return static_cast<bool>(indexGap()); }

    // The folders the scans so far could not list because privacy protection refused them.
    const std::vector<std::string>& refusedFolders() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The one sentence the window and velkin-scan show for a drop whose index of installed apps is
// incomplete, with `why` (Scanner::indexGap).
std::string indexGapNotice(const Error& why);

// Scans one bundle of a drop (core/scan/drop.h); a Scanner's scan, or what a test puts in its
// place.
using BundleScan =
    std::function<std::expected<std::vector<Hit>, Error>(std::string_view, const ScanControl&)>;

}  // namespace velkin
