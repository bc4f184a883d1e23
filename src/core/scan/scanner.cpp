#include "core/scan/scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/receipts/install_records.h"
#include "core/scan/app_identity.h"
#include "core/scan/claim.h"
#include "core/scan/drop_tokens.h"
#include "core/scan/folder_listing.h"
#include "core/scan/hex_ids.h"
#include "core/scan/installed_apps.h"
#include "core/scan/launchd_jobs.h"
#include "core/unicode.h"

namespace velkin {
namespace {

bool endsWithApp(std::string_view path)
{
    const std::string lower = toLowerSimple(path);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".app") == 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What the system's crash reporter writes: crashes, their newer JSON form, diagnostics, hangs,
// spins.
bool isReportExtension(std::string_view ext)
{
    for (const std::string_view e : {".crash", ".ips", ".diag", ".hang", ".spin"}) {
        if (ext == e) {
            return true;
        }
    }
    return false;
}

// Folders of plug-ins and manifests hold tens of entries; these bounds only keep one filled on
// purpose from holding a scan up.
constexpr size_t kMaxPlugIns = 4096;
constexpr size_t kMaxPlugInPlistBytes = 1024 * 1024;
constexpr size_t kMaxManifests = 4096;
// A manifest is a few hundred bytes of flat JSON.
constexpr size_t kMaxManifestBytes = 64 * 1024;
constexpr int kMaxManifestDepth = 16;

// Deeper nesting than `limit` of arrays and objects, outside strings.
bool nestedDeeper(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Where the program a native-messaging manifest starts really is: its absolute "path", with
// links resolved where they resolve; empty for anything else.
std::string manifestProgram(const std::string& file)
{
    const auto data = sysfs::readFile(file, kMaxManifestBytes);
    if (!data) {
        return {};
    }
    const std::string_view text(*data);
    if (nestedDeeper(text, kMaxManifestDepth)) {
        return {};
    }
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return {};
    }
    const auto it = json.find("path");
    if (it == json.end() || !it->is_string()) {
        return {};
    }
    const std::string& path = it->get_ref<const std::string&>();
    if (!path.starts_with('/') || sysfs::hasNul(path)) {
        return {};
    }
    return resolvedLeading(cleanPath(path));
}

// What one Scanner learns for all the bundles of a drop.
struct Shared {
    ScanRoots roots;
    ScanOptions opts;
    FolderListings listings;
    LaunchdJobs jobs;
    InstalledApps installed;
    // Plug-in bundles per folder: name and the key of the identifier in its own Info.plist.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> plugIns;
    // Native-messaging manifests per folder: name and the real path of the program they start.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> manifests;
    InstallRecords installer;
    // The drop's apps, whose names each folder's listing is matched against in one pass.
    DropTokens drop;
    // Identities read ahead (Scanner::prepare), by the bundle's path once links are resolved.
    struct Prepared {
        dev_t dev;
        ino_t ino;
        size_t app;  // in `drop`
        std::optional<AppIdentity> identity;  // until its scan takes it
    };
    std::unordered_map<std::string, Prepared> prepared;

    const Listing& listing(const std::string& dir) { return listings.of(dir); }

    // Why not every installed app could be looked at, or no error.
    Error indexGap() const
    {
        if (installed.unreadable()) {
            return installed.unreadable();
        }
        return installed.incomplete() ? Error::make(installed.boundReached()) : Error();
    }
};

struct Location {
    std::string dir;
    const char* kind;
};

// One bundle's scan: its identity, what it found so far, and the Scanner's shared listings.
class Scan : public LaunchdScan {
public:
    Scan(Shared& impl, std::string droppedPath, std::string appPath, std::string realPath,
         std::string appReason, const struct stat& appSt, AppIdentity identity, size_t app,
         const ScanControl& control)
        : impl_(impl),
          opts_(impl.opts),
          droppedPath_(std::move(droppedPath)),
          appPath_(std::move(appPath)),
          realPath_(std::move(realPath)),
          appReason_(std::move(appReason)),
          ignoresCase_(volumeIgnoresCase(realPath_)),
          dev_(appSt.st_dev),
          ino_(appSt.st_ino),
          id_(std::move(identity)),
          matcher_(id_),
          app_(app),
          control_(control),
          vendorWord_(vendorWord(id_.meta.BundleID))
    {
    }

    std::expected<std::vector<Hit>, Error> run()
    {
        if (opts_.IncludeAppBundle) {
            addHit(appPath_, kKindApp, kScopeBundle, true, appReason_);
        }
        const std::string& home = impl_.roots.home;
        if (!home.empty() && !stopped()) {
            indexInstalledApps();
            gap_ = impl_.indexGap();
            if (gap_ && control_.indexGap) {
                control_.indexGap(gap_);
            }
            findDeclaredElsewhere();
            userLib_ = joinPath(home, "Library");
            sysLib_ = impl_.roots.systemLibrary;
            for (const IdentityPart& p : id_.parts) {
                if (p.kind == IdentityKind::Identifier || p.kind == IdentityKind::HelperLabel) {
                    labels_.try_emplace(nameKey(p.value), &p);
                }
            }
            listLocations();
            lookUpIdentifiers();
            lookUpGroups();
            lookUpHelpers();
            lookUpCrashReports();
            lookUpExecutableLogs();
            lookUpVendorFolders();
            lookUpProductFolders();
            lookUpHelpBooks();
            lookUpNativeMessaging();
            lookUpFileProviders();
            lookUpPlugIns();
            judgeJobs();
            addInstallerFinds();
        }
        if (stopped()) {
            return std::unexpected(errCancelled);
        }
        sortHits(hits_);
        return std::move(hits_);
    }

private:
    bool stopped() const override { return cancelled_ || control_.stop.stop_requested(); }

    void indexInstalledApps()
    {
        for (const std::string& folder : impl_.roots.applications) {
            if (folder.starts_with("~/")) {
                impl_.installed.addFolder(joinPath(impl_.roots.home, folder.substr(2)));
            } else if (folder.starts_with("/")) {
                impl_.installed.addFolder(cleanPath(folder));
            }
        }
        impl_.installed.addFolder(parentDir(appPath_));
        // Another copy of this very app: what it left is that copy's as much as this one's.
        if (!id_.meta.BundleID.empty()) {
            const Claim self = Claim::of(Claim::ByIdentifier, nameKey(id_.meta.BundleID).size());
            if (auto r = impl_.installed.rival(nameKey(id_.meta.BundleID), self, dev_, ino_)) {
                if (r->claim.strength() == self.strength()) {
                    copyOf_ = r->app->path;
                }
            }
        }
    }

    // Records `path` once, measured; the first finding of a path keeps its kind and scope.
    void addHit(const std::string& path, const char* kind, const char* scope, bool selected,
                std::string reason)
    {
        std::string clean = cleanPath(path);
        if (const auto it = seen_.find(clean); it != seen_.end()) {
            // Found again on firmer ground (a job runs the tool a name only extended): the
            // firmer finding ticks it. Kind and scope stay those of the first finding.
            if (it->second >= 0 && selected && !hits_[static_cast<size_t>(it->second)].Selected) {
                hits_[static_cast<size_t>(it->second)].Selected = true;
                hits_[static_cast<size_t>(it->second)].Reason = std::move(reason);
            }
            return;
        }
        seen_.emplace(clean, -1);
        if (stopped()) {
            return;
        }
        SizeWalkControl walk;
        walk.stop = control_.stop;
        if (control_.progress) {
            walk.progress = [this](int64_t bytes, int64_t) {
                control_.progress(ScanProgress{items_, bytes_ + bytes});
            };
        }
        const auto size = dirOrFileSize(clean, walk);
        if (!size) {
            if (size.error().is(errCancelled)) {
                cancelled_ = true;
            }
            return;
        }
        if (!selected) {
            reason += "; unticked";
        }
        seen_[clean] = static_cast<int>(hits_.size());
        hits_.push_back(Hit{clean, kind, scope, *size, selected, std::move(reason)});
        ++items_;
        bytes_ += *size;
        if (control_.progress) {
            control_.progress(ScanProgress{items_, bytes_});
        }
    }

    // Where another installed app's claim on an entry is stronger, the entry is that app's and
    // is left out; where it is as strong, the entry is shared and starts unticked.
    // An index that a bound cut short, or a folder of apps that could not be listed, leaves
    // every such find undecided: unticked.
    bool contest(const std::string& key, Claim& claim) override
    {
        if (gap_ && claim.selected) {
            claim.selected = false;
            claim.reason += ", not every installed app could be looked at";
        }
        if (const auto it = declaredElsewhere_.find(claim.part); it != declaredElsewhere_.end()) {
            claim.selected = false;
            claim.reason += ", also declared by " + it->second;
            return true;
        }
        if (!copyOf_.empty()) {
            claim.selected = false;
            claim.reason += ", also used by the copy at " + copyOf_;
            return true;
        }
        const auto r = impl_.installed.rival(key, claim, dev_, ino_);
        if (!r) {
            return true;
        }
        if (r->claim.strength() > claim.strength()) {
            return false;
        }
        claim.selected = false;
        claim.reason += ", shared with " + r->app->path;
        return true;
    }

    void consider(const std::string& dir, std::string_view name, const std::string& key,
                  const char* kind, const char* scope, Claim claim)
    {
        // Only entries inside a folder many apps share are candidates, never the folder.
        if (stopped() || isSharedFolderName(key) || !contest(key, claim)) {
            return;
        }
        const std::string path = joinPath(dir, name);
        if (pathExists(path)) {
            addHit(path, kind, scope, claim.selected, std::move(claim.reason));
        }
    }

    // The entries of `dir` whose key is `key`: on macOS's case-insensitive volumes the one
    // entry a status query would find, here every spelling of it.
    void lookUp(const std::string& dir, const std::string& key, const char* kind, const char* scope,
                const Claim& claim)
    {
        const Listing& l = impl_.listing(dir);
        for (const uint32_t i : l.find(key)) {
            consider(dir, l.names[i], key, kind, scope, claim);
        }
    }

    static Claim exactClaim(const IdentityPart& part, Claim::Tier tier)
    {
        return Claim{.tier = tier,
                     .length = nameKey(part.value).size(),
                     .part = &part,
                     .selected = part.trusted,
                     .reason = part.reason};
    }

    void listLocations()
    {
        std::vector<Location> user = {
            {joinPath(userLib_, "Preferences"), kKindPrefs},
            {joinPath(userLib_, "Application Support"), kKindSupport},
            {joinPath(userLib_, "Containers"), kKindContainer},
            {joinPath(userLib_, "Group Containers"), kKindContainer},
            {joinPath(userLib_, "LaunchAgents"), kKindHelper},
            {joinPath(userLib_, "HTTPStorages"), kKindSupport},
            {joinPath(userLib_, "WebKit"), kKindSupport},
        };
        if (opts_.IncludeCaches) {
            user.push_back({joinPath(userLib_, "Caches"), kKindCache});
        }
        if (opts_.IncludeLogs) {
            user.push_back({joinPath(userLib_, "Logs"), kKindLog});
        }
        const std::vector<Location> system = {
            {joinPath(sysLib_, "Preferences"), kKindPrefs},
            {joinPath(sysLib_, "Application Support"), kKindSupport},
            {joinPath(sysLib_, "Caches"), kKindCache},
            {joinPath(sysLib_, "Logs"), kKindLog},
            {joinPath(sysLib_, "LaunchAgents"), kKindHelper},
            {joinPath(sysLib_, "LaunchDaemons"), kKindHelper},
            {joinPath(sysLib_, "PrivilegedHelperTools"), kKindHelper},
            {joinPath(sysLib_, "HTTPStorages"), kKindSupport},
            {joinPath(sysLib_, "WebKit"), kKindSupport},
        };
        listTable(user, kScopeUser);
        listTable(system, kScopeSystem);
    }

    // Each folder is listed once per Scanner, and its entries are matched against the names of
    // every app of the drop at once. Only the entry's own name is judged: the folders above it
    // (the user's home, the location itself) say nothing about whose it is.
    void listTable(const std::vector<Location>& table, const char* scope)
    {
        for (const Location& loc : table) {
            const Listing& l = impl_.listing(loc.dir);
            for (const uint32_t i : impl_.drop.candidates(l, app_)) {
                if (stopped()) {
                    return;
                }
                const std::string& key = l.keys[i];
                Claim c = matcher_.claimKey(key);
                // A vendor's folder is judged by what is in it, never by a name alone.
                if (c && c.tier != Claim::ByIdentifier && isVendorFolder(key)) {
                    continue;
                }
                if (c) {
                    consider(loc.dir, l.names[i], key, loc.kind, scope, std::move(c));
                }
            }
        }
    }

    // The places macOS and the frameworks name after a bundle identifier, for the app's own
    // identifier, its embedded bundles' and its helper labels.
    void lookUpIdentifiers()
    {
        const std::string recents =
            joinPath(userLib_,
                     "Application Support/com.apple.sharedfilelist/"
                     "com.apple.LSSharedFileList.ApplicationRecentDocuments");
        for (const IdentityPart& p : id_.parts) {
            if ((p.kind != IdentityKind::Identifier && p.kind != IdentityKind::HelperLabel) ||
                !isPlainElement(p.value) || stopped()) {
                continue;
            }
            const Claim c = exactClaim(p, Claim::ByIdentifier);
            const std::string k = nameKey(p.value);
            const auto at = [&](const char* folder, const std::string& key, const char* kind) {
                lookUp(joinPath(userLib_, folder), key, kind, kScopeUser, c);
            };
            at("Preferences", k + ".plist", kKindPrefs);
            at("Containers", k, kKindContainer);
            at("Application Scripts", k, kKindContainer);
            at("Saved Application State", k + ".savedstate", kKindOther);
            at("HTTPStorages", k, kKindSupport);
            at("HTTPStorages", k + ".binarycookies", kKindSupport);
            at("Cookies", k + ".binarycookies", kKindSupport);
            at("WebKit", k, kKindSupport);
            // Named folders under Caches and Logs are looked for whatever the options say.
            at("Caches", k, kKindCache);
            at("Logs", k, kKindLog);
            at("Application Support", k, kKindSupport);
            for (const char* ext : {".sfl", ".sfl2", ".sfl3"}) {
                lookUp(recents, k + ext, kKindOther, kScopeUser, c);
            }
            if (opts_.IncludeCaches) {
                at("Caches/com.plausiblelabs.crashreporter.data", k, kKindCache);
            }
        }
        lookUpByHost();
    }

    // Preferences/ByHost/<identifier>.<host id>.plist
    void lookUpByHost()
    {
        const std::string dir = joinPath(userLib_, "Preferences/ByHost");
        const Listing& l = impl_.listing(dir);
        std::vector<std::string> prefixes;
        for (const IdentityPart& p : id_.parts) {
            if (p.kind != IdentityKind::Name && p.kind != IdentityKind::ProcessName) {
                prefixes.push_back(nameKey(p.value) + ".");
            }
        }
        for (const uint32_t i : l.withPrefixes(prefixes)) {
            if (stopped()) {
                return;
            }
            const std::string& key = l.keys[i];
            if (!key.ends_with(".plist")) {
                continue;
            }
            for (const IdentityPart& p : id_.parts) {
                if (p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) {
                    continue;
                }
                const std::string k = nameKey(p.value);
                if (key.size() > k.size() + 7 && key.starts_with(k) && key[k.size()] == '.' &&
                    isHostId(
                        std::string_view(key).substr(k.size() + 1, key.size() - k.size() - 7))) {
                    consider(dir, l.names[i], key, kKindPrefs, kScopeUser,
                             exactClaim(p, Claim::ByIdentifier));
                    break;
                }
            }
        }
    }

    // An embedded part or label that another installed app declares too is shared (a
    // framework's XPC service), whoever made it; a group, when another app of the team declares
    // it (Office's).
    void findDeclaredElsewhere()
    {
        const std::string mainKey = nameKey(id_.meta.BundleID);
        for (const IdentityPart& p : id_.parts) {
            if (p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) {
                continue;
            }
            const std::string key = nameKey(p.value);
            if (p.kind == IdentityKind::Identifier && key == mainKey) {
                continue;  // another copy of the app: copyOf_
            }
            // Groups are a team's: only another app of the team shares one (of the vendor,
            // where the app's team is not known).
            const auto sameTeam = [this](const InstalledApps::App& other) {
                return id_.teamIdentifier.empty()
                           ? !id_.meta.BundleID.empty() &&
                                 identifierVendor(other.identity.meta.BundleID) ==
                                     identifierVendor(id_.meta.BundleID)
                           : other.identity.teamIdentifier == id_.teamIdentifier;
            };
            const auto* other = p.kind == IdentityKind::AppGroup
                                    ? impl_.installed.declares(key, dev_, ino_, sameTeam)
                                    : impl_.installed.declares(key, dev_, ino_);
            if (other) {
                declaredElsewhere_.emplace(&p, other->path);
            }
        }
    }

    void lookUpGroups()
    {
        for (const IdentityPart& p : id_.parts) {
            if (p.kind != IdentityKind::AppGroup || !isPlainElement(p.value) || stopped()) {
                continue;
            }
            const Claim c = exactClaim(p, Claim::ByIdentifier);
            const std::string k = nameKey(p.value);
            lookUp(joinPath(userLib_, "Group Containers"), k, kKindContainer, kScopeUser, c);
            lookUp(joinPath(userLib_, "Application Scripts"), k, kKindContainer, kScopeUser, c);
            // Defaults of a suite outside a sandbox.
            lookUp(joinPath(userLib_, "Preferences"), k + ".plist", kKindPrefs, kScopeUser, c);
        }
    }

    void lookUpHelpers()
    {
        for (const IdentityPart& p : id_.parts) {
            if (p.kind != IdentityKind::HelperLabel || !isPlainElement(p.value) || stopped()) {
                continue;
            }
            const Claim c = exactClaim(p, Claim::ByIdentifier);
            const std::string k = nameKey(p.value);
            lookUp(joinPath(sysLib_, "PrivilegedHelperTools"), k, kKindHelper, kScopeSystem, c);
            lookUp(joinPath(sysLib_, "LaunchDaemons"), k + ".plist", kKindHelper, kScopeSystem, c);
            lookUp(joinPath(sysLib_, "LaunchAgents"), k + ".plist", kKindHelper, kScopeSystem, c);
            lookUp(joinPath(userLib_, "LaunchAgents"), k + ".plist", kKindHelper, kScopeUser, c);
        }
    }

    // Crash reporters file their reports by the app's name or its processes' names.
    void lookUpCrashReports()
    {
        std::vector<std::pair<std::string, const IdentityPart*>> names;
        for (const IdentityPart& p : id_.parts) {
            if ((p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) &&
                isPlainElement(p.value)) {
                names.emplace_back(nameKey(p.value), &p);
            }
        }
        const auto claimFor = [](const std::string& key, const IdentityPart& p, const char* what) {
            return Claim{.tier = Claim::ByName,
                         .length = key.size(),
                         .part = &p,
                         .selected = p.trusted,
                         .reason = std::string(what) + " " + p.value};
        };
        if (opts_.IncludeCaches) {
            for (const auto& [key, part] : names) {
                const Claim c = claimFor(key, *part, "crash reports of");
                lookUp(joinPath(userLib_, "Caches/KSCrashReports"), key, kKindCache, kScopeUser, c);
                lookUp(joinPath(userLib_, "Caches/SentryCrash"), key, kKindCache, kScopeUser, c);
            }
        }
        std::vector<std::string> prefixes;
        for (const auto& [name, part] : names) {
            prefixes.push_back(name);
        }
        const auto reports = [&](const std::string& dir, const char* scope, bool uuidPlist) {
            const Listing& l = impl_.listing(dir);
            for (const uint32_t i : l.withPrefixes(prefixes)) {
                if (stopped()) {
                    return;
                }
                const std::string& key = l.keys[i];
                for (const auto& [name, part] : names) {
                    if (!key.starts_with(name) || key.size() <= name.size() + 1) {
                        continue;
                    }
                    const std::string_view rest = std::string_view(key).substr(name.size());
                    // <name>_<UUID>.plist, or a report: <name>[-_]<date>....<report kind>
                    const bool ok = uuidPlist
                                        ? rest.size() == 43 && rest[0] == '_' &&
                                              rest.ends_with(".plist") && isUuid(rest.substr(1, 36))
                                        : (rest[0] == '_' || rest[0] == '-') && isDigit(rest[1]) &&
                                              isReportExtension(extension(rest));
                    if (!ok) {
                        continue;
                    }
                    Claim c = claimFor(name, *part, "crash report of");
                    // The generic contest knows no report names: ask for the same name.
                    if (const auto* other = impl_.installed.sharesName(name, dev_, ino_)) {
                        c.selected = false;
                        c.reason += ", shared with " + other->path;
                    } else if (!copyOf_.empty()) {
                        c.selected = false;
                        c.reason += ", also used by the copy at " + copyOf_;
                    }
                    add(dir, l.names[i], kKindLog, scope, c);
                    break;
                }
            }
        };
        if (opts_.IncludeLogs) {
            reports(joinPath(userLib_, "Application Support/CrashReporter"), kScopeUser, true);
            reports(joinPath(userLib_, "Logs/DiagnosticReports"), kScopeUser, false);
        }
        reports(joinPath(sysLib_, "Logs/DiagnosticReports"), kScopeSystem, false);
    }

    void add(const std::string& dir, std::string_view name, const char* kind, const char* scope,
             const Claim& c) override
    {
        const std::string path = joinPath(dir, name);
        if (!stopped() && pathExists(path)) {
            addHit(path, kind, scope, c.selected, c.reason);
        }
    }

    // What the launchd rules ask of this scan.
    std::optional<bool> listed(const std::string& path) const override
    {
        const auto it = seen_.find(path);
        if (it == seen_.end() || it->second < 0) {
            return std::nullopt;
        }
        return hits_[static_cast<size_t>(it->second)].Selected;
    }

    const IdentityPart* label(const std::string& key) const override
    {
        const auto it = labels_.find(key);
        return it == labels_.end() ? nullptr : it->second;
    }

    std::string appWithIdentifier(const std::string& key) const override
    {
        const Claim exact = Claim::of(Claim::ByIdentifier, key.size());
        if (auto r = impl_.installed.rival(key, exact, dev_, ino_);
            r && r->claim.strength() == exact.strength()) {
            return r->app->path;
        }
        return {};
    }

    // Against the bundle's real path, so that neither a link nor another spelling makes another
    // folder's programs this bundle's; without regard to case only where the volume ignores it.
    bool insideBundle(const std::string& realProgram) const override
    {
        return lies(realProgram, realPath_);
    }

    bool lies(const std::string& path, const std::string& root) const
    {
        if (root.empty()) {
            return false;
        }
        if (!ignoresCase_) {
            return path.size() > root.size() + 1 && path.starts_with(root) &&
                   path[root.size()] == '/';
        }
        const std::string p = nameKey(path);
        const std::string r = nameKey(root) + "/";
        return p.size() > r.size() && p.starts_with(r);
    }

    void judgeJobs()
    {
        const LaunchdFolder folders[] = {
            {joinPath(userLib_, "LaunchAgents"), kScopeUser},
            {joinPath(sysLib_, "LaunchAgents"), kScopeSystem},
            {joinPath(sysLib_, "LaunchDaemons"), kScopeSystem},
        };
        judgeLaunchdJobs(impl_.jobs, folders, cleanPath(joinPath(sysLib_, "PrivilegedHelperTools")),
                         *this);
    }

    // Unticks a claim by name where another installed app or copy has the same name.
    void contestName(const std::string& key, Claim& c)
    {
        if (gap_ && c.selected) {
            c.selected = false;
            c.reason += ", not every installed app could be looked at";
        }
        if (const auto* other = impl_.installed.sharesName(key, dev_, ino_)) {
            c.selected = false;
            c.reason += ", shared with " + other->path;
        } else if (!copyOf_.empty()) {
            c.selected = false;
            c.reason += ", also used by the copy at " + copyOf_;
        }
    }

    // The executables of the app and its embedded apps, which many loggers name their files
    // after: <Name>.log, <Name>_debug.log and rotated <Name>.log.<n> in Logs.
    void lookUpExecutableLogs()
    {
        std::vector<std::string> exes;
        for (const std::string& e : id_.embeddedExecutables) {
            exes.push_back(e);
        }
        if (isPlainElement(id_.executable) && !isSharedRuntimeExecutable(id_.executable)) {
            exes.insert(exes.begin(), id_.executable);
        }
        std::vector<std::pair<std::string, const char*>> dirs;
        if (opts_.IncludeLogs) {
            dirs.emplace_back(joinPath(userLib_, "Logs"), kScopeUser);
        }
        dirs.emplace_back(joinPath(sysLib_, "Logs"), kScopeSystem);
        for (const std::string& exe : exes) {
            if (isGenericIdentityValue(exe, false) || stopped()) {
                continue;
            }
            const std::string k = nameKey(exe);
            Claim c{.tier = Claim::ByName,
                    .length = k.size(),
                    .selected = true,
                    .reason = "log of executable " + exe};
            contestName(k, c);
            for (const auto& [dir, scope] : dirs) {
                const Listing& l = impl_.listing(dir);
                for (const std::string& name : {k + ".log", k + "_debug.log"}) {
                    for (const uint32_t i : l.find(name)) {
                        add(dir, l.names[i], kKindLog, scope, c);
                    }
                }
                const std::string rotated = k + ".log.";
                for (const uint32_t i : l.withPrefixes({rotated})) {
                    const std::string& key = l.keys[i];
                    if (key.size() > rotated.size() &&
                        std::all_of(key.begin() + static_cast<long>(rotated.size()), key.end(),
                                    isDigit)) {
                        add(dir, l.names[i], kKindLog, scope, c);
                    }
                }
            }
        }
    }

    // A folder named for the vendor of another installed app ("Google", "JetBrains") may hold
    // that app's items: a name never claims it whole, only the product folders in it are
    // candidates. One named for the app's own vendor alone is the app's ("Docker" of
    // com.docker.docker).
    bool isVendorFolder(const std::string& key) const
    {
        return impl_.installed.hasVendorWord(key, dev_, ino_) != nullptr;
    }

    // <Vendor>/<Product>[version] in Application Support, Caches, Logs and Preferences: the
    // vendor the identifier's vendor word or a word of the name, the product the name without
    // that word and without blanks (Google/Chrome, JetBrains/IntelliJIdea2024.3).
    void lookUpVendorFolders()
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> forms;
        const auto addForm = [&](const std::string& vendor, const std::string& product) {
            if (vendor.empty() || isGenericIdentityValue(vendor, false) || product.size() < 3 ||
                isGenericIdentityValue(product, false)) {
                return;
            }
            for (auto& [v, products] : forms) {
                if (v == vendor) {
                    if (std::find(products.begin(), products.end(), product) == products.end()) {
                        products.push_back(product);
                    }
                    return;
                }
            }
            forms.emplace_back(vendor, std::vector<std::string>{product});
        };
        for (const std::string_view name :
             {std::string_view(id_.meta.Name), std::string_view(id_.base)}) {
            std::vector<std::string> words;
            for (const std::string_view w : splitFields(name)) {
                words.push_back(nameKey(w));
            }
            std::vector<std::string> vendors = words;
            vendors.push_back(vendorWord_);
            for (const std::string& v : vendors) {
                std::string product;
                for (const std::string& w : words) {
                    if (w != v) {
                        product += w;
                    }
                }
                addForm(v, product);
            }
        }
        if (forms.empty()) {
            return;
        }
        for (const auto& [lib, scope] :
             {std::pair{userLib_, kScopeUser}, std::pair{sysLib_, kScopeSystem}}) {
            for (const char* folder : {"Application Support", "Caches", "Logs", "Preferences"}) {
                const std::string dir = joinPath(lib, folder);
                const Listing& l = impl_.listing(dir);
                for (const auto& [vendor, products] : forms) {
                    for (const uint32_t i : l.find(vendor)) {
                        judgeVendorFolder(dir, l.names[i], products, scope);
                    }
                }
            }
        }
    }

    // Product folders straight in Application Support, Caches, Logs and Preferences, as
    // JetBrains' IDEs up to 2019.3 and others kept them (IntelliJIdea2019.3, PyCharmCE2019.1):
    // the whole name without blanks, optionally followed by a version. No vendor folder vouches
    // for a shorter product, so none is taken; a name of one word is the name rule's already.
    void lookUpProductFolders()
    {
        std::vector<std::string> products;
        for (const std::string_view name :
             {std::string_view(id_.meta.Name), std::string_view(id_.base)}) {
            const auto words = splitFields(name);
            if (words.size() < 2) {
                continue;
            }
            std::string product;
            bool telling = false;  // a word that is neither short nor anyone's ("App 2")
            for (const std::string_view w : words) {
                product += nameKey(w);
                telling = telling || !isGenericIdentityValue(nameKey(w), false);
            }
            if (telling &&
                std::find(products.begin(), products.end(), product) == products.end()) {
                products.push_back(std::move(product));
            }
        }
        for (const auto& [lib, scope] :
             {std::pair{userLib_, kScopeUser}, std::pair{sysLib_, kScopeSystem}}) {
            for (const char* folder : {"Application Support", "Caches", "Logs", "Preferences"}) {
                const std::string dir = joinPath(lib, folder);
                const Listing& l = impl_.listing(dir);
                for (const std::string& product : products) {
                    for (const uint32_t i : l.withPrefix(product)) {
                        const std::string& key = l.keys[i];
                        if ((key.size() > product.size() &&
                             !isVersionSuffix(std::string_view(key).substr(product.size()))) ||
                            siblingOwns(key) || isVendorFolder(key)) {
                            continue;
                        }
                        consider(dir, l.names[i], key, kindOf(dir), scope,
                                 Claim{.tier = Claim::ByName,
                                       .length = key.size(),
                                       .selected = true,
                                       .reason = "product folder named after the app"});
                    }
                }
            }
        }
    }

    static bool productMatches(const std::string& key, const std::vector<std::string>& products)
    {
        return std::any_of(products.begin(), products.end(), [&key](const std::string& p) {
            return key.starts_with(p) && (key.size() == p.size() ||
                                          isVersionSuffix(std::string_view(key).substr(p.size())));
        });
    }

    // Another installed app named like the folder, blanks or not ("IntelliJ IDEA 2024.3").
    bool siblingOwns(const std::string& key) const
    {
        for (const auto& app : impl_.installed.apps()) {
            if (app.dev == dev_ && app.ino == ino_) {
                continue;
            }
            for (const IdentityPart& p : app.identity.parts) {
                if (p.kind != IdentityKind::Name) {
                    continue;
                }
                std::string k = nameKey(p.value);
                if (k == key) {
                    return true;
                }
                std::erase(k, ' ');
                if (k == key) {
                    return true;
                }
            }
        }
        return false;
    }

    void judgeVendorFolder(const std::string& dir, const std::string& vendorName,
                           const std::vector<std::string>& products, const char* scope)
    {
        const std::string vendorDir = joinPath(dir, vendorName);
        const auto st = sysfs::lstat(vendorDir);
        if (!st || !S_ISDIR(st->st_mode) || stopped()) {
            return;
        }
        const Listing& inner = impl_.listing(vendorDir);
        std::vector<std::pair<uint32_t, Claim>> mine;
        bool others = false;
        for (uint32_t j = 0; j < inner.names.size(); ++j) {
            const std::string& key = inner.keys[j];
            if (key == ".ds_store") {
                continue;
            }
            Claim c{.tier = Claim::ByName,
                    .length = key.size(),
                    .selected = true,
                    .reason = "product folder in vendor folder " + vendorName};
            if (!productMatches(key, products) || siblingOwns(key) || !contest(key, c)) {
                others = true;
                continue;
            }
            mine.emplace_back(j, std::move(c));
        }
        if (mine.empty()) {
            return;
        }
        const bool allTicked =
            std::all_of(mine.begin(), mine.end(), [](const auto& m) { return m.second.selected; });
        if (!others && allTicked) {
            add(dir, vendorName, kindOf(dir), scope,
                Claim{.tier = Claim::ByName,
                      .selected = true,
                      .reason = "vendor folder holding only the app's items"});
            return;
        }
        for (const auto& [j, c] : mine) {
            add(vendorDir, inner.names[j], kindOf(dir), scope, c);
        }
    }

    const char* kindOf(const std::string& dir) const
    {
        const std::string b = baseName(dir);
        return b == "Caches"        ? kKindCache
               : b == "Logs"        ? kKindLog
               : b == "Preferences" ? kKindPrefs
                                    : kKindSupport;
    }

    // Help Viewer's caches of the app's help book, named by CFBundleHelpBookName (or the book's
    // folder) and, after a "*", the book's version.
    void lookUpHelpBooks()
    {
        if (!opts_.IncludeCaches) {
            return;
        }
        std::vector<std::string> books;
        if (isPlainElement(id_.helpBookName) && !isGenericIdentityValue(id_.helpBookName, false)) {
            books.push_back(nameKey(id_.helpBookName));
        }
        // A folder name alone ("Help", "English.help") says little: only one that carries the
        // app's name.
        if (isPlainElement(id_.helpBookFolder) &&
            !isGenericIdentityValue(id_.helpBookFolder, false)) {
            const std::string k = nameKey(id_.helpBookFolder);
            for (const std::string_view n :
                 {std::string_view(id_.meta.Name), std::string_view(id_.base)}) {
                std::string nk = nameKey(trimSpace(n));
                std::string spaceless = nk;
                std::erase(spaceless, ' ');
                if (nk.size() >= 3 &&
                    (k.find(nk) != std::string::npos || k.find(spaceless) != std::string::npos)) {
                    books.push_back(k);
                    break;
                }
            }
        }
        if (books.empty()) {
            return;
        }
        const std::string helpd = joinPath(userLib_, "Caches/com.apple.helpd");
        std::vector<std::string> dirs = {joinPath(helpd, "Generated")};
        const std::string other = joinPath(helpd, "SDMHelpData/Other");
        for (const std::string& lang : impl_.listing(other).names) {
            if (isPlainElement(lang)) {
                dirs.push_back(joinPath(other, lang, "HelpSDMIndexFile"));
            }
        }
        for (const std::string& dir : dirs) {
            const Listing& l = impl_.listing(dir);
            for (const uint32_t i : l.withPrefixes(books)) {
                if (stopped()) {
                    return;
                }
                const std::string& key = l.keys[i];
                for (const std::string& book : books) {
                    if (key == book || (key.size() > book.size() && key.starts_with(book) &&
                                        key[book.size()] == '*')) {
                        Claim c{.tier = Claim::ByIdentifier,
                                .length = book.size(),
                                .selected = true,
                                .reason = "help book cache of the app"};
                        consider(dir, l.names[i], key, kKindCache, kScopeUser, std::move(c));
                        break;
                    }
                }
            }
        }
    }

    // Browsers' native-messaging manifests whose "path" lies inside the bundle.
    void lookUpNativeMessaging()
    {
        static constexpr const char* kUser[] = {"Google/Chrome",
                                                "Google/Chrome Beta",
                                                "Google/Chrome Dev",
                                                "Google/Chrome Canary",
                                                "Chromium",
                                                "Microsoft Edge",
                                                "Microsoft Edge Beta",
                                                "Microsoft Edge Dev",
                                                "Microsoft Edge Canary",
                                                "BraveSoftware/Brave-Browser",
                                                "BraveSoftware/Brave-Browser-Beta",
                                                "BraveSoftware/Brave-Browser-Nightly",
                                                "Vivaldi",
                                                "Arc/User Data",
                                                "Mozilla"};
        for (const char* b : kUser) {
            judgeManifests(
                joinPath(joinPath(userLib_, "Application Support", b), "NativeMessagingHosts"),
                kScopeUser);
        }
        static constexpr const char* kSystem[] = {"Google/Chrome", "Microsoft/Edge",
                                                  "Application Support/Chromium",
                                                  "Application Support/Mozilla"};
        for (const char* b : kSystem) {
            judgeManifests(joinPath(sysLib_, b, "NativeMessagingHosts"), kScopeSystem);
        }
    }

    void judgeManifests(const std::string& dir, const char* scope)
    {
        auto [it, added] = impl_.manifests.try_emplace(dir);
        if (added) {
            for (const DirEntry& e : listEntries(dir, kMaxManifests)) {
                if (e.isFile && e.name.size() > 5 &&
                    equalFold(std::string_view(e.name).substr(e.name.size() - 5), ".json")) {
                    std::string program = manifestProgram(joinPath(dir, e.name));
                    if (!program.empty()) {
                        it->second.emplace_back(e.name, std::move(program));
                    }
                }
            }
        }
        for (const auto& [name, program] : it->second) {
            if (insideBundle(program)) {
                add(dir, name, kKindSupport, scope,
                    Claim{.tier = Claim::ByIdentifier,
                          .selected = true,
                          .reason =
                              "browser native-messaging manifest for a program inside the bundle"});
            }
        }
    }

    // The identifiers of the app and its extensions, as File Provider and CloudKit name their
    // data; iCloud Drive's folder of the app is the user's own documents.
    void lookUpFileProviders()
    {
        for (const IdentityPart& p : id_.parts) {
            if (p.kind != IdentityKind::Identifier || !isPlainElement(p.value) || stopped()) {
                continue;
            }
            const Claim c = exactClaim(p, Claim::ByIdentifier);
            const std::string k = nameKey(p.value);
            lookUp(joinPath(userLib_, "Application Support/FileProvider"), k, kKindSupport,
                   kScopeUser, c);
            lookUp(joinPath(userLib_, "Preferences/com.apple.FileProvider"), k, kKindPrefs,
                   kScopeUser, c);
            if (opts_.IncludeCaches) {
                lookUp(joinPath(userLib_, "Caches/CloudKit/com.apple.bird"), "icloud." + k,
                       kKindCache, kScopeUser, c);
            }
            std::string tilde = "icloud~" + k;
            std::replace(tilde.begin(), tilde.end(), '.', '~');
            Claim docs = c;
            docs.selected = false;
            docs.reason = "your documents in iCloud Drive";
            lookUp(joinPath(userLib_, "Mobile Documents"), tilde, kKindOther, kScopeUser, docs);
        }
    }

    // Plug-in bundles installed outside the app, known by the identifier in their own
    // Info.plist: one of the app's, or the app's own followed by ".".
    void lookUpPlugIns()
    {
        static constexpr const char* kFolders[] = {"Address Book Plug-Ins",
                                                   "Screen Savers",
                                                   "QuickLook",
                                                   "Spotlight",
                                                   "PreferencePanes",
                                                   "Internet Plug-Ins",
                                                   "Services",
                                                   "Input Methods",
                                                   "Audio/Plug-Ins/Components",
                                                   "Audio/Plug-Ins/HAL",
                                                   "CoreMediaIO/Plug-Ins/DAL",
                                                   "ScriptingAdditions"};
        const std::string mainKey = nameKey(id_.meta.BundleID);
        for (const auto& [lib, scope] :
             {std::pair{userLib_, kScopeUser}, std::pair{sysLib_, kScopeSystem}}) {
            for (const char* f : kFolders) {
                const std::string dir = joinPath(lib, f);
                for (const auto& [name, idKey] : plugInsIn(dir)) {
                    if (stopped()) {
                        return;
                    }
                    Claim c;
                    if (const auto it = labels_.find(idKey);
                        it != labels_.end() && it->second->kind == IdentityKind::Identifier) {
                        c = exactClaim(*it->second, Claim::ByIdentifier);
                    } else if (!mainKey.empty() && idKey.size() > mainKey.size() + 1 &&
                               idKey.starts_with(mainKey) && idKey[mainKey.size()] == '.') {
                        c = Claim{.tier = Claim::ByIdentifier,
                                  .length = mainKey.size(),
                                  .selected = true,
                                  .reason = "bundle identifier"};
                    } else {
                        continue;
                    }
                    c.reason = "plug-in whose Info.plist names " + idKey + " (" + c.reason + ")";
                    if (contest(idKey, c)) {
                        add(dir, name, kKindOther, scope, c);
                    }
                }
            }
        }
    }

    const std::vector<std::pair<std::string, std::string>>& plugInsIn(const std::string& dir)
    {
        auto [it, added] = impl_.plugIns.try_emplace(dir);
        if (added) {
            for (const DirEntry& e : listEntries(dir, kMaxPlugIns)) {
                if (!e.isDir) {
                    continue;
                }
                auto data = sysfs::readFile(joinPath(dir, e.name, "Contents/Info.plist"),
                                            kMaxPlugInPlistBytes);
                if (!data) {
                    continue;
                }
                auto info = decodePlist(std::as_bytes(std::span(*data)));
                if (!info) {
                    continue;
                }
                const auto id = info->root.get("CFBundleIdentifier").string();
                if (id && !isGenericIdentityValue(*id, true)) {
                    it->second.emplace_back(e.name, nameKey(*id));
                }
            }
        }
        return it->second;
    }

    // What the app's installer package or Homebrew cask says it put there. What another
    // installed app lays claim to by name or identifier starts unticked, and so does all of it
    // when not every installed app could be looked at.
    void addInstallerFinds()
    {
        // As dropped: a receipt may name the link as well as where it leads.
        for (InstallerFind& f : impl_.installer.finds(droppedPath_)) {
            if (stopped()) {
                return;
            }
            const std::string key = nameKey(baseName(f.path));
            if (const auto r = impl_.installed.rival(key, Claim::of(Claim::ByName, 0), dev_, ino_)) {
                f.selected = false;
                f.reason += ", claimed by " + r->app->path;
            } else if (!copyOf_.empty()) {
                f.selected = false;
                f.reason += ", also used by the copy at " + copyOf_;
            } else if (gap_ && f.selected) {
                f.selected = false;
                f.reason += ", not every installed app could be looked at";
            }
            addHit(f.path, f.kind, f.scope, f.selected, std::move(f.reason));
        }
    }

    Shared& impl_;
    const ScanOptions& opts_;
    std::string droppedPath_;  // before a link was resolved
    std::string appPath_;
    std::string realPath_;  // where links lead appPath_
    std::string appReason_;
    bool ignoresCase_;  // the bundle's volume compares names without regard to case
    dev_t dev_;
    ino_t ino_;
    AppIdentity id_;
    IdentityMatcher matcher_;
    size_t app_;  // in the drop's tokens
    const ScanControl& control_;

    std::string userLib_;
    std::string sysLib_;
    const std::string vendorWord_;  // of the app's identifier, or empty
    std::unordered_map<std::string, const IdentityPart*> labels_;  // identifiers and labels
    std::string copyOf_;  // another installed copy of this app, if any
    Error gap_;           // why not every installed app could be looked at, or none
    // Parts another installed app declares too, with that app's path.
    std::unordered_map<const IdentityPart*, std::string> declaredElsewhere_;
    std::vector<Hit> hits_;
    std::unordered_map<std::string, int> seen_;  // path → index in hits_, or -1
    int64_t items_ = 0;
    int64_t bytes_ = 0;
    bool cancelled_ = false;
};

}  // namespace

struct Scanner::Impl {
    Shared shared;
};

Scanner::Scanner(ScanRoots roots, ScanOptions opts)
    : impl_(std::make_unique<Impl>(
          Impl{Shared{roots, opts, {}, LaunchdJobs(roots.cache.get()),
                      InstalledApps(roots.indexBounds, roots.cache.get()), {}, {},
                      InstallRecords(roots.systemRoot, roots.home), {}, {}}}))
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
        shared.prepared.emplace(dropped->path, Shared::Prepared{dropped->st.st_dev,
                                                                dropped->st.st_ino, app,
                                                                std::move(identity)});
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
        it != shared.prepared.end() && it->second.identity && it->second.dev == dropped->st.st_dev &&
        it->second.ino == dropped->st.st_ino) {
        identity = std::move(it->second.identity);
        it->second.identity.reset();
        app = it->second.app;
    } else {
        identity = readAppIdentity(dropped->path);
        app = shared.drop.add(listingTokens(*identity));
    }
    // Folders above the bundle may be links too: programs are compared with where it really is.
    std::string real = resolvedPath(dropped->path);
    return Scan(shared, std::string(appPath), std::move(dropped->path), std::move(real),
                std::move(dropped->reason), dropped->st, std::move(*identity), app, control)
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
