/*
 * Builds the list of installed apps from the folders named in the options. A bounded walk collects
 * bundle paths, each bundle's own files then give its name, version and identifier, and the
 * installers' records say where it came from unless a store receipt already did. Apps on the
 * user's never list are dropped before the records are asked. When each app was last opened is
 * looked up at the end in one call, matched to the apps by position. A stop request ends the work
 * early with what was gathered so far.
 */
#include "core/scan/app_catalog.h"

#include <sys/stat.h>

#include <set>
#include <span>
#include <utility>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/settings/exclusions.h"
#include "core/receipts/install_records.h"
#include "core/scan/appmeta.h"
#include "core/unicode.h"

namespace velkin {
namespace {

bool isAppName(std::string_view name)
{
    // The length test rejects a bare ".app", which has no name before the extension.
    return name.size() > 4 && equalFold(name.substr(name.size() - 4), ".app");
}

bool isBelow(const std::string& path, const std::string& folder)
{
    // The character after the prefix must be a slash, so "/Systems/X.app" is not below "/System":
    // at index 7 it has an "s". A folder that already ends in a slash needs no such check.
    return !folder.empty() && path.size() > folder.size() &&
           path.compare(0, folder.size(), folder) == 0 &&
           (folder.back() == '/' || path[folder.size()] == '/');
}

bool isDirNoFollow(const std::string& path)
{
    const auto st = sysfs::lstat(path);
    return st && S_ISDIR(st->st_mode);
}

// Collects bundles into `out` over one or more calls of folder(); the sets of folders and bundles
// seen last across those calls. Keeps a reference to the options, so they must outlive it.
class Walk {
public:
    Walk(const CatalogOptions& options, std::stop_token stop) : options_(options), stop_(stop)
    {
        if (!options.roots.systemRoot.empty()) {
            systemFolders_.push_back(joinPath(cleanPath(options.roots.systemRoot), "System"));
        }
        systemFolders_.emplace_back("/System");
    }

    void folder(const std::string& dir)
    {
        if (!seen_.insert(dir).second) {
            return;
        }
        // One count for everything below this folder, passed by reference through the recursion,
        // so the subfolder bound limits the whole tree rather than each level.
        size_t subfolders = 0;
        entries(dir, options_.levels, subfolders);
    }

    CatalogBundles out;

private:
    void entries(const std::string& dir, size_t levelsLeft, size_t& subfolders)
    {
        const size_t most = options_.bounds.entriesPerFolder;
        const auto list = listEntries(dir, most);
        // A full list may have been cut at the bound or may just fit it; the two look alike here,
        // hence "at least" in the message.
        if (list.size() >= most) {
            reached("at least " + std::to_string(most) + " entries in " + dir);
        }
        for (const DirEntry& e : list) {
            if (stop_.stop_requested()) {
                return;
            }
            const std::string path = joinPath(dir, e.name);
            if (isAppName(e.name)) {
                if (e.isDir) {
                    bundle(path);
                } else if (!e.isFile) {
                    // Apps linked into a folder of apps are installed; where the link leads is
                    // what is listed, and what a drop of it would scan.
                    const std::string real = resolvedPath(path);
                    // The link's own name is not enough: what it resolves to must also be a folder
                    // with an app's name.
                    if (!real.empty() && isAppName(baseName(real)) && isDirNoFollow(real)) {
                        bundle(real);
                    }
                }
                // Leaves every entry with an app's name here, so the walk never goes down into a
                // bundle.
                continue;
            }
            if (!e.isDir || holdsNoApps(e.name)) {
                continue;
            }
            // With levels at 3, the starting folder sees 3, its children 2 and theirs 1, where
            // folders are no longer entered. The loop goes on, so apps beside them are still
            // listed.
            if (levelsLeft <= 1) {
                reached("folders deeper than the list looks in " + dir);
                continue;
            }
            // The old value is compared: with a bound of 2, the first two folders see 0 and 1 and
            // are entered, and the third sees 2 and is skipped.
            if (subfolders++ >= options_.bounds.subfolders) {
                reached("more than " + std::to_string(options_.bounds.subfolders) +
                        " folders in " + dir);
                continue;
            }
            entries(path, levelsLeft - 1, subfolders);
        }
    }

    void bundle(const std::string& path)
    {
        for (const std::string& system : systemFolders_) {
            if (isBelow(path, system)) {
                return;
            }
        }
        const auto st = sysfs::lstat(path);
        // Device and inode identify the bundle, so one reached both directly and through a link is
        // listed once, under the path met first.
        if (!st || !S_ISDIR(st->st_mode) || !bundles_.insert({st->st_dev, st->st_ino}).second) {
            return;
        }
        if (out.paths.size() >= options_.bounds.apps) {
            reached("more than " + std::to_string(options_.bounds.apps) + " apps");
            return;
        }
        out.paths.push_back(path);
    }

    void reached(std::string where)
    {
        // Only the first bound met is kept; later ones do not overwrite it.
        if (out.boundReached.empty()) {
            out.boundReached = std::move(where);
        }
    }

    const CatalogOptions& options_;
    std::stop_token stop_;
    std::vector<std::string> systemFolders_;
    std::set<std::string> seen_;
    std::set<std::pair<dev_t, ino_t>> bundles_;
};

bool hasStoreReceipt(const std::string& bundle)
{
    // Each step looked at as itself: a link inside the bundle proves nothing of the store.
    const std::string contents = joinPath(bundle, "Contents");
    const std::string folder = joinPath(contents, "_MASReceipt");
    if (!isDirNoFollow(contents) || !isDirNoFollow(folder)) {
        return false;
    }
    const auto st = sysfs::lstat(joinPath(folder, "receipt"));
    return st && S_ISREG(st->st_mode);
}

std::string member(const PlistDict& info, const char* key)
{
    const auto it = info.strings.find(key);
    return it == info.strings.end() ? std::string() : it->second;
}

}  // namespace

std::string_view sourceLabel(AppSource source)
{
    switch (source) {
    case AppSource::AppStore:
        return "App Store";
    case AppSource::Homebrew:
        return "Homebrew cask";
    case AppSource::Package:
        return "Installer package";
    case AppSource::Other:
        break;
    }
    return "Other";
}

CatalogBundles catalogBundles(const CatalogOptions& options, std::stop_token stop)
{
    Walk walk(options, stop);
    for (const std::string& folder : options.roots.applications) {
        // "~/Applications" loses its first two characters and is joined to the home; with no home
        // it is skipped. An entry that starts with neither "~/" nor "/" is ignored.
        if (folder.starts_with("~/")) {
            if (!options.roots.home.empty()) {
                walk.folder(cleanPath(joinPath(options.roots.home, folder.substr(2))));
            }
        } else if (folder.starts_with("/")) {
            walk.folder(cleanPath(folder));
        }
    }
    // A member of a local is not moved implicitly on return; without the move the paths would be
    // copied.
    return std::move(walk.out);
}

CatalogApp readCatalogApp(const std::string& bundle)
{
    CatalogApp app;
    app.path = bundle;
    const std::string base = baseName(bundle);
    // This name stands when the property list is missing or cannot be decoded, since each early
    // return below leaves it in place.
    app.name = base.substr(0, base.size() - extension(base).size());
    if (hasStoreReceipt(bundle)) {
        app.source = AppSource::AppStore;
    }
    const std::string contents = joinPath(bundle, "Contents");
    if (!isDirNoFollow(contents)) {
        return app;
    }
    const auto data = sysfs::readFile(joinPath(contents, "Info.plist"), kMaxPlistBytes);
    if (!data) {
        return app;
    }
    const auto info = decodePlist(std::as_bytes(std::span(*data)));
    if (!info) {
        return app;
    }
    const AppMeta meta = appMetaFrom(*info, bundle);
    app.name = meta.Name;
    app.identifier = meta.BundleID;
    app.version = member(*info, "CFBundleShortVersionString");
    if (app.version.empty()) {
        app.version = member(*info, "CFBundleVersion");
    }
    return app;
}

struct CatalogSources::Records {
    InstallRecords records;
};

CatalogSources::CatalogSources(const ScanRoots& roots)
    : records_(std::make_unique<Records>(Records{InstallRecords(roots.systemRoot, roots.home)}))
{
}

// Defined here, where Records is complete: unique_ptr cannot delete a type that is only declared,
// as it is in the header.
CatalogSources::~CatalogSources() = default;

void CatalogSources::decide(CatalogApp& app)
{
    if (app.source == AppSource::AppStore) {
        return;
    }
    const AppOrigin origin = records_->records.origin(app.path);
    // A cask wins when both kinds of record claim the app; the packages are then not mentioned.
    if (!origin.cask.empty()) {
        app.source = AppSource::Homebrew;
        app.sourceDetail = origin.cask;
    } else if (!origin.packages.empty()) {
        app.source = AppSource::Package;
        for (const std::string& id : origin.packages) {
            // Appends with a separator, "a" and then "a, b", so the detail is expected to be empty
            // on entry, as readCatalogApp leaves it.
            app.sourceDetail += (app.sourceDetail.empty() ? "" : ", ") + id;
        }
    }
}

std::vector<CatalogApp> listCatalog(const CatalogOptions& options,
                                    const LastOpenedLookup& lastOpened, std::stop_token stop)
{
    std::vector<CatalogApp> apps;
    CatalogSources sources(options.roots);
    // The temporary result lives until the loop ends, because the range binds directly to its
    // member.
    for (const std::string& path : catalogBundles(options, stop).paths) {
        if (stop.stop_requested()) {
            return apps;
        }
        CatalogApp app = readCatalogApp(path);
        // What the user chose never to see again is not offered to scan either.
        if (const NeverList* never = options.roots.neverList.get();
            never && (never->excludesPath(path) ||
                      (!app.identifier.empty() && never->excludesApp(app.identifier)))) {
            continue;
        }
        sources.decide(app);
        apps.push_back(std::move(app));
    }
    if (lastOpened && !apps.empty()) {
        std::vector<LastOpenedQuery> asked;
        asked.reserve(apps.size());
        for (const CatalogApp& app : apps) {
            asked.push_back({app.path, app.identifier});
        }
        const std::vector<LastOpened> when = lastOpened(asked);
        // Answers are paired with apps by index, so the lookup must keep the order asked. A
        // shorter answer leaves the remaining apps at their default.
        for (size_t i = 0; i < apps.size() && i < when.size(); ++i) {
            apps[i].lastOpened = when[i];
        }
    }
    return apps;
}

}  // namespace velkin
