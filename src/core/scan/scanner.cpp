#include "core/scan/scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <span>
#include <string>
#include <unordered_map>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/receipts/install_records.h"
#include "core/scan/app_identity.h"
#include "core/scan/claim.h"
#include "core/scan/installed_apps.h"
#include "core/scan/launchd_jobs.h"
#include "core/scan/scanner_detail.h"
#include "core/unicode.h"

namespace velkin {
namespace {

bool endsWithApp(std::string_view path)
{
    const std::string lower = toLowerSimple(path);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".app") == 0;
}

bool isHex(std::string_view s)
{
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// 8-4-4-4-12 hexadecimal digits.
bool isUuid(std::string_view s)
{
    if (s.size() != 36) {
        return false;
    }
    for (const size_t dash : {8, 13, 18, 23}) {
        if (s[dash] != '-') {
            return false;
        }
    }
    return isHex(s.substr(0, 8)) && isHex(s.substr(9, 4)) && isHex(s.substr(14, 4)) &&
           isHex(s.substr(19, 4)) && isHex(s.substr(24));
}

// How ByHost names a machine: its hardware UUID, or on systems before 10.5 the twelve hex
// digits of its Ethernet address.
bool isHostId(std::string_view s)
{
    return isUuid(s) || (s.size() == 12 && isHex(s));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One folder's entries, listed once per Scanner, with the keys they are compared under.
struct Listing {
    std::vector<std::string> names;  // ascending byte order
    std::vector<std::string> keys;   // nameKey of each name
    std::vector<uint32_t> byKey;     // indices in ascending order of their keys

    // Indices of the names whose key is `key`.
    std::span<const uint32_t> find(const std::string& key) const
    {
        const auto less = [this](uint32_t i, const std::string& k) { return keys[i] < k; };
        const auto first = std::lower_bound(byKey.begin(), byKey.end(), key, less);
        auto last = first;
        while (last != byKey.end() && keys[*last] == key) {
            ++last;
        }
        return {first, last};
    }
};

// A launchd job with the keys every bundle of a drop compares it by.
struct KnownJob {
    LaunchdJob job;
    std::string program;     // cleaned
    std::string folder;      // the folder `program` lies in
    std::string programKey;  // nameKey of `program`
    std::string labelKey;
    std::vector<std::string> associatedKeys;
};

// What one Scanner learns for all the bundles of a drop.
struct Shared {
    ScanRoots roots;
    ScanOptions opts;
    std::unordered_map<std::string, Listing> listings;
    std::unordered_map<std::string, std::vector<KnownJob>> jobs;
    InstalledApps installed;
    InstallRecords installer{roots.systemRoot, roots.home};

    const Listing& listing(const std::string& dir)
    {
        auto [it, added] = listings.try_emplace(dir);
        Listing& l = it->second;
        if (added) {
            l.names = listNames(dir);
            std::sort(l.names.begin(), l.names.end());
            l.keys.reserve(l.names.size());
            l.byKey.reserve(l.names.size());
            for (uint32_t i = 0; i < l.names.size(); ++i) {
                l.keys.push_back(nameKey(l.names[i]));
                l.byKey.push_back(i);
            }
            // A plain sort of indices: no allocation per entry, however large the folder.
            std::sort(l.byKey.begin(), l.byKey.end(),
                      [&l](uint32_t a, uint32_t b) { return l.keys[a] < l.keys[b]; });
        }
        return l;
    }

    const std::vector<KnownJob>& jobsIn(const std::string& dir)
    {
        auto [it, added] = jobs.try_emplace(dir);
        if (added) {
            for (LaunchdJob& job : readLaunchdJobs(dir)) {
                KnownJob& k = it->second.emplace_back();
                k.program = job.program.empty() ? std::string() : cleanPath(job.program);
                k.folder = parentDir(k.program);
                k.programKey = nameKey(k.program);
                k.labelKey = nameKey(job.label);
                for (const std::string& bid : job.associatedBundles) {
                    k.associatedKeys.push_back(nameKey(bid));
                }
                k.job = std::move(job);
            }
        }
        return it->second;
    }
};

struct Location {
    std::string dir;
    const char* kind;
};

// One bundle's scan: its identity, what it found so far, and the Scanner's shared listings.
class Scan {
public:
    Scan(Shared& impl, std::string appPath, const struct stat& appSt, AppIdentity identity,
         const ScanControl& control)
        : impl_(impl),
          opts_(impl.opts),
          appPath_(std::move(appPath)),
          dev_(appSt.st_dev),
          ino_(appSt.st_ino),
          id_(std::move(identity)),
          matcher_(id_),
          control_(control)
    {
    }

    std::expected<std::vector<Hit>, Error> run()
    {
        if (opts_.IncludeAppBundle) {
            addHit(appPath_, kKindApp, kScopeBundle, true, "the dropped bundle");
        }
        const std::string& home = impl_.roots.home;
        if (!home.empty() && !stopped()) {
            indexInstalledApps();
            findSharedGroups();
            userLib_ = joinPath(home, "Library");
            sysLib_ = impl_.roots.systemLibrary;
            makeTokens();
            listLocations();
            lookUpIdentifiers();
            lookUpGroups();
            lookUpHelpers();
            lookUpCrashReports();
            judgeLaunchdJobs();
            addInstallerFinds();
        }
        if (stopped()) {
            return std::unexpected(errCancelled);
        }
        sortHits(hits_);
        return std::move(hits_);
    }

private:
    bool stopped() const { return cancelled_ || control_.stop.stop_requested(); }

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
    bool contest(const std::string& key, Claim& claim)
    {
        if (const auto it = sharedGroups_.find(claim.part); it != sharedGroups_.end()) {
            claim.selected = false;
            claim.reason += ", shared with " + it->second;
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
        if (stopped() || !contest(key, claim)) {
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

    // Listing tokens: every identifier, name, helper label and group; an entry is listed when
    // its key contains one of them, pattern characters and all.
    void makeTokens()
    {
        for (const IdentityPart& p : id_.parts) {
            if (p.kind == IdentityKind::ProcessName) {
                continue;
            }
            std::string key = nameKey(p.value);
            if (!key.empty() && std::find(tokens_.begin(), tokens_.end(), key) == tokens_.end()) {
                tokens_.push_back(std::move(key));
            }
        }
        // A name that contains a token containing another contains that one too: filtering
        // needs only the tokens that contain no other (com.x.app, not com.x.app.helper).
        std::vector<std::string> kept;
        for (const std::string& t : tokens_) {
            if (std::none_of(tokens_.begin(), tokens_.end(), [&t](const std::string& other) {
                    return other.size() < t.size() && t.find(other) != std::string::npos;
                })) {
                kept.push_back(t);
            }
        }
        tokens_ = std::move(kept);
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

    // Each folder is listed once per Scanner. Only the entry's own name is judged: the folders
    // above it (the user's home, the location itself) say nothing about whose it is.
    void listTable(const std::vector<Location>& table, const char* scope)
    {
        for (const Location& loc : table) {
            const Listing& l = impl_.listing(loc.dir);
            for (size_t i = 0; i < l.names.size() && !stopped(); ++i) {
                const std::string& key = l.keys[i];
                const bool listed = std::any_of(tokens_.begin(), tokens_.end(), [&](const auto& t) {
                    return key.find(t) != std::string::npos;
                });
                if (!listed) {
                    continue;
                }
                if (Claim c = matcher_.claimKey(key)) {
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
        for (size_t i = 0; i < l.names.size() && !stopped(); ++i) {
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

    // A group that another app of the vendor declares too is shared, as Office's are.
    void findSharedGroups()
    {
        const std::string vendor =
            id_.meta.BundleID.empty() ? std::string() : identifierVendor(id_.meta.BundleID);
        for (const IdentityPart& p : id_.parts) {
            if (p.kind == IdentityKind::AppGroup) {
                if (const auto* other = impl_.installed.sharesGroup(p.value, vendor, dev_, ino_)) {
                    sharedGroups_.emplace(&p, other->path);
                }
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
        const auto reports = [&](const std::string& dir, const char* scope, bool uuidPlist) {
            const Listing& l = impl_.listing(dir);
            for (size_t i = 0; i < l.names.size() && !stopped(); ++i) {
                const std::string& key = l.keys[i];
                for (const auto& [name, part] : names) {
                    if (!key.starts_with(name) || key.size() <= name.size() + 1) {
                        continue;
                    }
                    const std::string_view rest = std::string_view(key).substr(name.size());
                    // <name>_<UUID>.plist, or a report: <name>_<date>..., <name>-<date>...
                    const bool ok = uuidPlist
                                        ? rest.size() == 43 && rest[0] == '_' &&
                                              rest.ends_with(".plist") && isUuid(rest.substr(1, 36))
                                        : rest[0] == '_' || (rest[0] == '-' && isDigit(rest[1]));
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
             const Claim& c)
    {
        const std::string path = joinPath(dir, name);
        if (!stopped() && pathExists(path)) {
            addHit(path, kind, scope, c.selected, c.reason);
        }
    }

    bool insideBundle(const std::string& programKey) const
    {
        for (const std::string& root : bundleRoots_) {
            if (programKey.size() > root.size() && programKey.starts_with(root) &&
                programKey[root.size()] == '/') {
                return true;
            }
        }
        return false;
    }

    // The jobs in the three LaunchAgents and LaunchDaemons folders that run a program of this
    // bundle or one of its helper tools, carry one of its labels, or name it as theirs; and the
    // helper tools that the app's jobs run.
    void judgeLaunchdJobs()
    {
        bundleRoots_.push_back(nameKey(cleanPath(appPath_)));
        if (char* real = ::realpath(appPath_.c_str(), nullptr)) {
            bundleRoots_.push_back(nameKey(real));
            ::free(real);
        }
        for (const IdentityPart& p : id_.parts) {
            if (p.kind == IdentityKind::Identifier || p.kind == IdentityKind::HelperLabel) {
                labels_.try_emplace(nameKey(p.value), &p);
            }
        }
        const std::string tools = cleanPath(joinPath(sysLib_, "PrivilegedHelperTools"));
        const struct {
            std::string dir;
            const char* scope;
        } folders[] = {
            {joinPath(userLib_, "LaunchAgents"), kScopeUser},
            {joinPath(sysLib_, "LaunchAgents"), kScopeSystem},
            {joinPath(sysLib_, "LaunchDaemons"), kScopeSystem},
        };
        // Twice, so that a job that runs a tool found through a later job is found too.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& f : folders) {
                for (const KnownJob& job : impl_.jobsIn(f.dir)) {
                    if (stopped()) {
                        return;
                    }
                    judgeJob(f.dir, f.scope, job, tools);
                    addToolOf(f.dir, job, tools);
                }
            }
        }
    }

    // The helper tool an app's job runs is the app's too.
    void addToolOf(const std::string& dir, const KnownJob& job, const std::string& tools)
    {
        if (job.program.empty() || job.folder != tools) {
            return;
        }
        const auto it = seen_.find(joinPath(dir, job.job.file));
        if (it == seen_.end() || it->second < 0) {
            return;
        }
        const bool selected = hits_[static_cast<size_t>(it->second)].Selected;
        add(tools, baseName(job.program), kKindHelper, kScopeSystem,
            Claim{.tier = Claim::ByIdentifier,
                  .selected = selected,
                  .reason = "helper tool run by launchd job " + job.job.file});
    }

    void judgeJob(const std::string& dir, const char* scope, const KnownJob& job,
                  const std::string& tools)
    {
        const std::string& file = job.job.file;
        if (!job.program.empty() && insideBundle(job.programKey)) {
            add(dir, file, kKindHelper, scope,
                Claim{.tier = Claim::ByIdentifier,
                      .selected = true,
                      .reason = "launchd job runs a program inside the bundle"});
            return;
        }
        if (!job.program.empty() && job.folder == tools) {
            const auto it = seen_.find(job.program);
            if (it != seen_.end() && it->second >= 0) {
                add(dir, file, kKindHelper, scope,
                    Claim{.tier = Claim::ByIdentifier,
                          .selected = hits_[static_cast<size_t>(it->second)].Selected,
                          .reason = "launchd job runs helper tool " + baseName(job.program)});
                return;
            }
        }
        if (const auto it = labels_.find(job.labelKey); it != labels_.end()) {
            Claim c = exactClaim(*it->second, Claim::ByIdentifier);
            if (contest(job.labelKey, c)) {
                c.reason = "launchd job labelled " + job.job.label + " (" + c.reason + ")";
                add(dir, file, kKindHelper, scope, c);
            }
            return;
        }
        judgeAssociated(dir, scope, job);
    }

    // AssociatedBundleIdentifiers: the job says whose it is.
    void judgeAssociated(const std::string& dir, const char* scope, const KnownJob& job)
    {
        const IdentityPart* mine = nullptr;
        std::string shared;
        for (const std::string& key : job.associatedKeys) {
            const auto it = labels_.find(key);
            if (it != labels_.end() && it->second->kind == IdentityKind::Identifier) {
                mine = mine ? mine : it->second;
                continue;
            }
            if (shared.empty()) {
                const Claim exact = Claim::of(Claim::ByIdentifier, key.size());
                if (auto r = impl_.installed.rival(key, exact, dev_, ino_);
                    r && r->claim.strength() == exact.strength()) {
                    shared = r->app->path;
                }
            }
        }
        if (!mine) {
            return;
        }
        Claim c{.tier = Claim::ByIdentifier,
                .part = mine,
                .selected = mine->trusted,
                .reason = "launchd job names the app in AssociatedBundleIdentifiers"};
        if (!shared.empty()) {
            c.selected = false;
            c.reason += ", shared with " + shared;
        }
        if (!copyOf_.empty()) {
            c.selected = false;
            c.reason += ", also used by the copy at " + copyOf_;
        }
        add(dir, file(job), kKindHelper, scope, c);
    }

    static const std::string& file(const KnownJob& job) { return job.job.file; }

    // What the app's installer package or Homebrew cask says it put there. What another
    // installed app lays claim to by name or identifier starts unticked.
    void addInstallerFinds()
    {
        for (InstallerFind& f : impl_.installer.finds(appPath_)) {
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
            }
            addHit(f.path, f.kind, f.scope, f.selected, std::move(f.reason));
        }
    }

    Shared& impl_;
    const ScanOptions& opts_;
    std::string appPath_;
    dev_t dev_;
    ino_t ino_;
    AppIdentity id_;
    IdentityMatcher matcher_;
    const ScanControl& control_;

    std::string userLib_;
    std::string sysLib_;
    std::vector<std::string> tokens_;
    std::vector<std::string> bundleRoots_;  // keys of the bundle's path, as given and resolved
    std::unordered_map<std::string, const IdentityPart*> labels_;  // identifiers and labels
    std::string copyOf_;  // another installed copy of this app, if any
    std::unordered_map<const IdentityPart*, std::string> sharedGroups_;  // group → other app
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
    : impl_(std::make_unique<Impl>(Impl{Shared{std::move(roots), opts, {}, {}, {}}}))
{
}

Scanner::~Scanner() = default;

std::expected<std::vector<Hit>, Error> Scanner::scan(std::string_view appPath,
                                                     const ScanControl& control)
{
    if (control.stop.stop_requested()) {
        return std::unexpected(errCancelled);
    }
    const std::string path(appPath);
    struct stat st;
    if (sysfs::hasNul(path)) {
        return std::unexpected(sysfs::nulError("stat", path));
    }
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(Error::fromErrno(errno, "stat", path));
    }
    if (!S_ISDIR(st.st_mode) || !endsWithApp(path)) {
        return std::unexpected(errNotAnApp);
    }
    return Scan(impl_->shared, path, st, readAppIdentity(path), control).run();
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

namespace detail {

std::expected<std::vector<Hit>, Error> scanAppIn(std::string_view appPath, const ScanOptions& opts,
                                                 std::string_view home,
                                                 std::string_view systemLibrary)
{
    // Only the bundle's own folder stands for the installed apps: never the machine's.
    ScanRoots roots{std::string(home), std::string(systemLibrary), {}};
    return Scanner(std::move(roots), opts).scan(appPath);
}

}  // namespace detail

std::expected<std::vector<Hit>, Error> ScanApp(std::string_view appPath, const ScanOptions& opts)
{
    return Scanner(defaultScanRoots(), opts).scan(appPath);
}

std::string safeGlobToken(std::string_view t)
{
    std::string out(t);
    for (char& c : out) {
        if (c == '/') {
            c = '_';
        }
    }
    return out;
}

}  // namespace velkin
