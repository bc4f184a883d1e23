#include "core/scan/scanner.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <unordered_set>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/scan/appmeta.h"
#include "core/scan/matcher.h"
#include "core/scan/scanner_detail.h"
#include "core/unicode.h"

namespace velkin {
namespace {

struct Location {
    std::string dir;
    const char* kind;
};

bool endsWithApp(std::string_view path)
{
    const std::string lower = toLowerSimple(path);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".app") == 0;
}

// A bundle identifier names a folder only when it is one plain path element; anything else
// ("..", "a/b", or a NUL that the system would cut the path at) would lead the direct look-ups
// out of the folder they belong in.
bool isSingleElement(std::string_view s)
{
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

class Scan {
public:
    Scan(std::string_view appPath, AppMeta meta, std::string base)
        : appPath_(appPath), meta_(std::move(meta)), base_(std::move(base))
    {
    }

    void addHit(const std::string& path, const char* kind, const char* scope, bool selected)
    {
        std::string clean = cleanPath(path);
        if (!seen_.insert(clean).second) {
            return;  // the first finding keeps its kind and scope
        }
        const auto size = dirOrFileSize(clean);
        if (!size) {
            return;
        }
        hits_.push_back(Hit{std::move(clean), kind, scope, *size, selected});
    }

    void addToken(std::string_view s)
    {
        const std::string_view t = trimSpace(s);
        if (t.empty()) {
            return;
        }
        for (const std::string& have : tokens_) {
            if (equalFold(have, t)) {
                return;
            }
        }
        tokens_.emplace_back(t);
    }

    // Each folder is listed once and its names are then matched against each token in turn,
    // which gives the same entries in the same order as one listing per token. Only the entry's
    // own name is judged: the folders above it (the user's home, the location itself) say
    // nothing about which application the entry belongs to.
    void scanLocations(const std::vector<Location>& table, const char* scope)
    {
        for (const Location& loc : table) {
            const std::vector<std::string> names = listNames(loc.dir);
            if (names.empty()) {
                continue;
            }
            for (const std::string& token : tokens_) {
                const std::string pattern = "*" + safeGlobToken(token) + "*";
                for (std::string_view name : filterNames(names, pattern)) {
                    const std::string path = joinPath(loc.dir, name);
                    if (pathExists(path) && matchesApp(name, meta_, base_)) {
                        addHit(path, loc.kind, scope, true);
                    }
                }
            }
        }
    }

    // A folder named after the application directly inside `parent`, judged by that name alone.
    void addNamed(const std::string& parent, const std::string& name, const char* kind)
    {
        const std::string path = joinPath(parent, name);
        if (pathExists(path) && matchesApp(name, meta_, base_)) {
            addHit(path, kind, kScopeUser, true);
        }
    }

    std::vector<Hit> run(const ScanOptions& opts, std::string_view home,
                         std::string_view systemLibrary)
    {
        if (opts.IncludeAppBundle) {
            addHit(std::string(appPath_), kKindApp, kScopeBundle, true);
        }
        if (home.empty()) {
            return std::move(hits_);
        }

        addToken(base_);
        if (!meta_.Name.empty() && !equalFold(meta_.Name, base_)) {
            addToken(meta_.Name);
        }
        if (!meta_.BundleID.empty()) {
            addToken(meta_.BundleID);
        }

        const std::string userLib = joinPath(home, "Library");
        std::vector<Location> user = {
            {joinPath(userLib, "Preferences"), kKindPrefs},
            {joinPath(userLib, "Application Support"), kKindSupport},
            {joinPath(userLib, "Containers"), kKindContainer},
            {joinPath(userLib, "Group Containers"), kKindContainer},
            {joinPath(userLib, "LaunchAgents"), kKindHelper},
            {joinPath(userLib, "HTTPStorages"), kKindSupport},
            {joinPath(userLib, "WebKit"), kKindSupport},
        };
        if (opts.IncludeCaches) {
            user.push_back({joinPath(userLib, "Caches"), kKindCache});
        }
        if (opts.IncludeLogs) {
            user.push_back({joinPath(userLib, "Logs"), kKindLog});
        }
        const std::vector<Location> system = {
            {joinPath(systemLibrary, "Preferences"), kKindPrefs},
            {joinPath(systemLibrary, "Application Support"), kKindSupport},
            {joinPath(systemLibrary, "Caches"), kKindCache},
            {joinPath(systemLibrary, "Logs"), kKindLog},
            {joinPath(systemLibrary, "LaunchAgents"), kKindHelper},
            {joinPath(systemLibrary, "LaunchDaemons"), kKindHelper},
            {joinPath(systemLibrary, "PrivilegedHelperTools"), kKindHelper},
            {joinPath(systemLibrary, "HTTPStorages"), kKindSupport},
            {joinPath(systemLibrary, "WebKit"), kKindSupport},
        };
        scanLocations(user, kScopeUser);
        scanLocations(system, kScopeSystem);

        const std::string& bid = meta_.BundleID;
        if (isSingleElement(bid)) {
            addNamed(joinPath(userLib, "Saved Application State"), bid + ".savedState", kKindOther);
            addNamed(joinPath(userLib, "Application Support"), bid, kKindSupport);
            addNamed(joinPath(userLib, "Logs"), bid, kKindLog);
            addNamed(joinPath(userLib, "WebKit"), bid, kKindSupport);
            addNamed(joinPath(userLib, "Caches"), bid, kKindCache);
        }

        sortHits(hits_);
        return std::move(hits_);
    }

private:
    std::string_view appPath_;
    AppMeta meta_;
    std::string base_;
    std::vector<Hit> hits_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> tokens_;  // at most three
};

}  // namespace

struct Scanner::Impl {
    ScanRoots roots;
    ScanOptions opts;
};

Scanner::Scanner(ScanRoots roots, ScanOptions opts)
    : impl_(std::make_unique<Impl>(Impl{std::move(roots), opts}))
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
    AppMeta meta = readAppMeta(path).value_or(AppMeta{});
    const std::string name = baseName(path);
    std::string base = name.substr(0, name.size() - extension(name).size());
    return Scan(appPath, std::move(meta), std::move(base))
        .run(impl_->opts, impl_->roots.home, impl_->roots.systemLibrary);
}

ScanRoots defaultScanRoots()
{
    const auto home = homeDir();
    return ScanRoots{home ? *home : std::string(), "/Library"};
}

namespace detail {

std::expected<std::vector<Hit>, Error> scanAppIn(std::string_view appPath, const ScanOptions& opts,
                                                 std::string_view home,
                                                 std::string_view systemLibrary)
{
    return Scanner(ScanRoots{std::string(home), std::string(systemLibrary)}, opts).scan(appPath);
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
