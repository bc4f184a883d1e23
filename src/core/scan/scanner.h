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
#include "core/scan/hit.h"

namespace velkin {

struct AppOrigin;  // core/receipts/install_records.h

struct ScanOptions {
    bool IncludeAppBundle = false;  // the bundle itself as an "App" entry
    bool IncludeCaches = false;     // the user's Caches folder
    bool IncludeLogs = false;       // the user's Logs folder
};

// Returned, as this very value, when the dropped path is no directory ending in ".app".
inline const Error errNotAnApp = Error::make("not an app bundle");

// Where a scan looks. The window and velkin-scan take HOME and /Library; tests and
// `velkin-scan --home/--library` point them elsewhere (a mounted system, a fixture).
struct ScanRoots {
    std::string home;                        // its Library is searched; empty: HOME is unset
    std::string systemLibrary = "/Library";  // the machine-wide Library
    // Where the installed applications are, to tell whose a Library entry is: the bundles in
    // these folders and one level down. A leading "~/" stands for `home`; other relative
    // entries are ignored. The folder of each dropped bundle is always added.
    std::vector<std::string> applications = {"/Applications", "~/Applications"};
    // The system whose package receipts (var/db/receipts) and Homebrew Caskroom say what was
    // installed with an app: "/" for this machine; empty reads none.
    std::string systemRoot{};
};

// HOME (empty when it is unset, empty or not absolute), /Library and the two Applications.
ScanRoots defaultScanRoots();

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
};

// One scanner serves one drop: what it learns of the locations (their listings, the launchd
// jobs in them) and of the installed apps is kept and reused for every bundle scanned with it,
// so a drop of many bundles lists each folder once. Nothing is kept beyond the scanner, and
// what changes on disk while it lives is not seen again. Use it from one thread at a time.
class Scanner {
public:
    Scanner(ScanRoots roots, ScanOptions opts);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Finds what the bundle at `appPath` left in the two Library folders. The result is sorted
    // by sortHits; every hit says why it is the app's (Hit::Reason), and what another installed
    // app may use too, or what only extends the app's identifier, starts unticked. Fails with
    // the status query's error or errNotAnApp for a path that is no bundle, and with
    // errCancelled when `control.stop` was requested.
    std::expected<std::vector<Hit>, Error> scan(std::string_view appPath,
                                                const ScanControl& control = {});

    // The packages and the Homebrew cask that installed the bundle at `appPath`, by their own
    // records (read once per scanner, as the scan reads them).
    AppOrigin origin(std::string_view appPath);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One bundle scanned against the default roots.
std::expected<std::vector<Hit>, Error> ScanApp(std::string_view appPath, const ScanOptions& opts);

// The token with every "/" replaced by "_", so that it stays within one listed folder.
std::string safeGlobToken(std::string_view t);

}  // namespace velkin
