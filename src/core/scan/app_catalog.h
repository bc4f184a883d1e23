#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/installed_apps.h"
#include "core/scan/last_opened.h"
#include "core/scan/orphan_owners.h"
#include "core/scan/scanner.h"

namespace velkin {

// The installed apps as a list to choose from: what the window shows before anything is dropped.

// Where an installed app came from.
enum class AppSource {
    Other,     // copied there by hand, or nothing says
    AppStore,  // the bundle holds the store's receipt, Contents/_MASReceipt/receipt
    Homebrew,  // a Homebrew cask installed it (the Caskroom's records)
    Package,   // an installer package's payload holds it (its receipt)
};

// "App Store", "Homebrew cask", "Installer package", "Other".
std::string_view sourceLabel(AppSource source);

struct CatalogApp {
    std::string path;  // where it was found; for a link named "*.app", where it leads
    std::string name;  // CFBundleDisplayName, CFBundleName, else the bundle's file name
    std::string version;     // CFBundleShortVersionString, else CFBundleVersion; may be empty
    std::string identifier;  // CFBundleIdentifier; may be empty
    AppSource source = AppSource::Other;
    std::string sourceDetail;  // the cask's token, or the packages' identifiers
    LastOpened lastOpened;     // filled in by lastOpenedFor
};

// Where the catalogue looks and how far.
struct CatalogOptions {
    // `applications` (a leading "~/" stands for `home`), `home` for the apps' preferences, and
    // `systemRoot` for the installers' records and the system's own apps, which are left out.
    ScanRoots roots = defaultScanRoots();
    IndexBounds bounds = {};
    size_t levels = kOrphanIndexLevels;  // folders deep below each folder of apps
};

// The bundles of the catalogue's folders.
struct CatalogBundles {
    std::vector<std::string> paths;  // in the folders' order, each bundle once
    std::string boundReached;        // where a bound left part of a folder unlisted, or empty
};

// The bundles in `options.roots.applications`, down to `options.levels` folders, never inside a
// bundle, hidden folders and other packages passed over (holdsNoApps); a link named "*.app" that
// leads to a bundle counts as that bundle; a bundle under the system's own folder
// (<systemRoot>/System, /System) is left out. Only folders are listed here; nothing is read.
CatalogBundles catalogBundles(const CatalogOptions& options, std::stop_token stop = {});

// Name, version, identifier and whether the App Store's receipt is there, from the bundle alone
// (a bounded read of its Info.plist; what cannot be read stays empty). Never fails.
CatalogApp readCatalogApp(const std::string& bundle);

// Where the apps came from by the installers' own records, read once for all the apps asked:
// the App Store's receipt first, then a Homebrew cask, then a package. Use from one thread.
class CatalogSources {
public:
    explicit CatalogSources(const ScanRoots& roots);
    ~CatalogSources();
    CatalogSources(const CatalogSources&) = delete;
    CatalogSources& operator=(const CatalogSources&) = delete;

    // Sets `app.source` and `app.sourceDetail` unless the store's receipt already decided.
    void decide(CatalogApp& app);

private:
    struct Records;
    std::unique_ptr<Records> records_;
};

// The whole catalogue in one call, as `velkin-scan` or a test would take it: the bundles, their
// facts and sources, then when each was last opened (`lastOpened`, asked once for all apps).
std::vector<CatalogApp> listCatalog(const CatalogOptions& options,
                                    const LastOpenedLookup& lastOpened,
                                    std::stop_token stop = {});

}  // namespace velkin
