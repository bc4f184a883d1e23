#include "core/scan/scanner.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/fs/fsutil.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/install_records.h"
#include "core/scan/app_identity.h"
#include "core/scan/drop_tokens.h"
#include "core/scan/find_sink.h"
#include "core/scan/folder_listing.h"
#include "core/scan/installed_apps.h"
#include "core/scan/launchd_jobs.h"
#include "core/scan/ownership.h"
#include "core/scan/rules/rules.h"
#include "core/scan/scan_cache.h"
#include "core/unicode.h"

namespace velkin {
namespace {

bool endsWithApp(std::string_view path)
{
    const std::string lower = toLowerSimple(path);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".app") == 0;
}

// What one Scanner learns for all the bundles of a drop.
struct Shared {
    ScanRoots roots;
    ScanOptions opts;
    FolderListings listings;
    LaunchdJobs jobs;
    InstalledApps installed;
    RuleCaches caches;
    InstallRecords installer;
    // The drop's apps, whose names each folder's listing is matched against in one pass.
    DropTokens drop;
    // Identities read ahead (Scanner::prepare), by the bundle's path once links are resolved.
    struct Prepared {
        dev_t dev;
        ino_t ino;
        size_t app;                           // in `drop`
        std::optional<AppIdentity> identity;  // until its scan takes it
    };
    std::unordered_map<std::string, Prepared> prepared;

    // Where the list of what is never a find lies: the scanned system (the machine-wide
    // Library's volume when no system root is given) and the home, each volume asked whether it
    // ignores case once per drop.
    std::optional<ProtectedRoots> protect;
    const ProtectedRoots& protectedRoots()
    {
        if (!protect) {
            protect = protectedRootsOf(roots);
        }
        return *protect;
    }

    // Why not every installed app could be looked at, or no error.
    Error indexGap() const
    {
        if (installed.unreadable()) {
            return installed.unreadable();
        }
        return installed.incomplete() ? Error::make(installed.boundReached()) : Error();
    }
};

// One bundle's scan: the installed apps indexed, then every rule family over one sink and one
// judge, then what the installers' records say.
struct Scan {
    Shared& shared;
    std::string droppedPath;  // before a link was resolved
    std::string appPath;
    std::string realPath;  // where links lead appPath
    std::string appReason;
    struct stat appSt;
    AppIdentity identity;
    size_t app;  // in the drop's tokens
    const ScanControl& control;

    std::expected<std::vector<Hit>, Error> run()
    {
        const NeverList* never = shared.roots.neverList.get();
        if (never && never->excludesApp(identity.meta.BundleID)) {
            return std::unexpected(errNeverListed.wrap("the app " + identity.meta.BundleID + " is never listed"));
        }
        FindSink sink(control);
        sink.exclude(never);
        if (shared.opts.IncludeAppBundle) {
            sink.add(appPath, FindKind::App, FindScope::Bundle, true, appReason);
        }
        const std::string& home = shared.roots.home;
        if (!home.empty() && !sink.stopped()) {
            indexInstalledApps();
            Error gap = shared.indexGap();
            if (gap && control.indexGap) {
                control.indexGap(gap);
            }
            OwnershipJudge judge(shared.installed, identity, appSt.st_dev, appSt.st_ino,
                                 std::move(gap), shared.protectedRoots());
            judge.heed(shared.listings, {cleanPath(joinPath(home, "Library")),
                                         cleanPath(shared.roots.systemLibrary)});
            sink.guard(judge);
            RuleContext ctx(identity, shared.opts, shared.roots, shared.listings, shared.drop, app,
                            shared.caches, shared.jobs, sink, judge, realPath);
            runRules(ctx);
            addInstallerFinds(sink, judge);
            sink.untickNearRefused();
        }
        if (sink.stopped()) {
            return std::unexpected(errCancelled);
        }
        return sink.take();
    }

    void indexInstalledApps()
    {
        for (const std::string& folder : shared.roots.applications) {
            if (folder.starts_with("~/")) {
                shared.installed.addFolder(joinPath(shared.roots.home, folder.substr(2)));
            } else if (folder.starts_with("/")) {
                shared.installed.addFolder(cleanPath(folder));
            }
        }
        shared.installed.addFolder(parentDir(appPath));
        // The system's own apps count as installed: their names are no dropped app's.
        if (!shared.roots.systemRoot.empty()) {
            for (const char* f : {"System/Applications", "System/Library/CoreServices"}) {
                shared.installed.addFolder(cleanPath(joinPath(shared.roots.systemRoot, f)));
            }
        }
    }

    // What the app's installer package or Homebrew cask says it put there, judged as every
    // other find.
    void addInstallerFinds(FindSink& sink, const OwnershipJudge& judge)
    {
        // As dropped: a receipt may name the link as well as where it leads.
        std::vector<InstallerFind> finds = shared.installer.finds(droppedPath);
        std::erase_if(finds, [&](InstallerFind& f) { return !judge.judge(f); });
        // A receipt goes only with everything else of its package.
        std::unordered_map<std::string, bool> whole;
        for (const InstallerFind& f : finds) {
            if (f.kind != FindKind::Receipt && !f.package.empty()) {
                auto [it, added] = whole.emplace(f.package, true);
                it->second = it->second && f.selected;
            }
        }
        for (InstallerFind& f : finds) {
            if (sink.stopped()) {
                return;
            }
            if (f.kind == FindKind::Receipt && f.selected) {
                const auto it = whole.find(f.package);
                if (it != whole.end() && !it->second) {
                    f.selected = false;
                    f.reason += ", not all of the package is ticked";
                }
            }
            sink.add(f.path, f.kind, f.scope, f.selected, std::move(f.reason), f.namedExactly);
        }
    }
};

}  // namespace

struct Scanner::Impl {
    Shared shared;
};

ProtectedRoots protectedRootsOf(const ScanRoots& roots)
{
    ProtectedRoots p;
    p.root = !roots.systemRoot.empty()      ? cleanPath(roots.systemRoot)
             : roots.systemLibrary.empty() ? std::string()
                                           : parentDir(cleanPath(roots.systemLibrary));
    p.home = roots.home.empty() ? std::string() : cleanPath(roots.home);
    p.rootIgnoresCase = !p.root.empty() && volumeIgnoresCase(p.root);
    p.homeIgnoresCase = !p.home.empty() && volumeIgnoresCase(p.home);
    return p;
}

Scanner::Scanner(ScanRoots roots, ScanOptions opts)
    : impl_(std::make_unique<Impl>(Impl{Shared{roots,
                                               opts,
                                               {},
                                               LaunchdJobs(roots.cache.get()),
                                               InstalledApps(roots.indexBounds, roots.cache.get()),
                                               {},
                                               InstallRecords(roots.systemRoot, roots.home,
                                                              roots.cache
                                                                  ? &roots.cache->receipts()
                                                                  : nullptr),
                                               {},
                                               {}}}))
{
}

Scanner::~Scanner() = default;

Error Scanner::indexGap() const
{
    return impl_->shared.indexGap();
}

const std::vector<std::string>& Scanner::refusedFolders() const
{
    return impl_->shared.listings.refused();
}

std::string indexGapNotice(const Error& why)
{
    return "Not every installed app could be looked at (" + why.message() +
           "), so finds that another app might own start unticked.";
}

namespace {

// A dropped bundle, where links lead it.
struct Dropped {
    std::string path;  // the bundle, a link resolved
    std::string reason;
    struct stat st;
};

std::expected<Dropped, Error> resolveDropped(std::string_view appPath)
{
    Dropped d{std::string(appPath), "the dropped bundle", {}};
    if (sysfs::hasNul(d.path)) {
        return std::unexpected(sysfs::nulError("stat", d.path));
    }
    if (::lstat(d.path.c_str(), &d.st) != 0) {
        return std::unexpected(Error::fromErrno(errno, "stat", d.path));
    }
    if (S_ISLNK(d.st.st_mode)) {
        // Resolved once: what the link leads to is what is scanned, listed and compared.
        const std::string target = resolvedPath(d.path);
        struct stat info;
        if (target.empty() || ::lstat(target.c_str(), &d.st) != 0 || !S_ISDIR(d.st.st_mode) ||
            !endsWithApp(target) ||
            ::lstat(joinPath(target, "Contents/Info.plist").c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            return std::unexpected(errLinkNotAnApp.wrap(
                quoteUnprintable(d.path) + " leads to " +
                (target.empty() ? std::string("nothing") : quoteUnprintable(target))));
        }
        d.reason += ", reached through the link " + d.path;
        d.path = target;
    } else if (!S_ISDIR(d.st.st_mode) || !endsWithApp(d.path)) {
        return std::unexpected(errNotAnApp);
    }
    return d;
}

}  // namespace

void Scanner::prepare(const std::vector<std::string>& appPaths, std::stop_token stop)
{
    Shared& shared = impl_->shared;
    for (const std::string& appPath : appPaths) {
        if (stop.stop_requested()) {
            return;
        }
        // As a drop hands them over.
        const auto abs = absPath(appPath);
        if (!abs) {
            continue;
        }
        const auto dropped = resolveDropped(*abs);
        if (!dropped || shared.prepared.contains(dropped->path)) {
            continue;  // its scan says why, or it was read already
        }
        AppIdentity identity = readAppIdentity(dropped->path);
        const size_t app = shared.drop.add(listingTokens(identity));
        shared.prepared.emplace(
            dropped->path,
            Shared::Prepared{dropped->st.st_dev, dropped->st.st_ino, app, std::move(identity)});
    }
}

std::expected<std::vector<Hit>, Error> Scanner::scan(std::string_view appPath,
                                                     const ScanControl& control)
{
    if (control.stop.stop_requested()) {
        return std::unexpected(errCancelled);
    }
    auto dropped = resolveDropped(appPath);
    if (!dropped) {
        return std::unexpected(dropped.error());
    }
    Shared& shared = impl_->shared;
    std::optional<AppIdentity> identity;
    size_t app = 0;
    if (const auto it = shared.prepared.find(dropped->path);
        it != shared.prepared.end() && it->second.identity &&
        it->second.dev == dropped->st.st_dev && it->second.ino == dropped->st.st_ino) {
        identity = std::move(it->second.identity);
        it->second.identity.reset();
        app = it->second.app;
    } else {
        identity = readAppIdentity(dropped->path);
        app = shared.drop.add(listingTokens(*identity));
    }
    // Folders above the bundle may be links too: programs are compared with where it really is.
    std::string real = resolvedPath(dropped->path);
    return Scan{shared,
                std::string(appPath),
                std::move(dropped->path),
                std::move(real),
                std::move(dropped->reason),
                dropped->st,
                std::move(*identity),
                app,
                control}
        .run();
}

AppOrigin Scanner::origin(std::string_view appPath)
{
    return impl_->shared.installer.origin(appPath);
}

ScanRoots defaultScanRoots()
{
    const auto home = homeDir();
    ScanRoots roots;
    roots.home = home ? *home : std::string();
    roots.systemRoot = "/";
    return roots;
}

}  // namespace velkin
