#include "core/scan/orphans.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/privacy_access.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/scan/app_identity.h"
#include "core/scan/container_metadata.h"
#include "core/scan/hex_ids.h"
#include "core/scan/launchd_jobs.h"
#include "core/scan/never_orphan.h"
#include "core/scan/orphan_owners.h"
#include "core/scan/scan_cache.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// Library folders hold hundreds of entries; the bound only keeps one filled on purpose from
// holding the scan up.
constexpr size_t kMaxEntries = 65536;

// The first element of a reverse-DNS identifier: a top-level domain. The generic ones apps use,
// and any two letters (a country's).
bool isTopLevelDomain(std::string_view s)
{
    static constexpr std::array kGeneric = {"com", "org", "net", "io",   "edu", "gov",  "app",
                                            "dev", "info", "biz", "name", "pro", "tech", "ai",
                                            "me",  "co",   "tv",  "cc",   "xyz", "software"};
    if (s.size() == 2) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    }
    return std::find(kGeneric.begin(), kGeneric.end(), s) != kGeneric.end();
}

// A name shaped like a bundle identifier or launchd label: a top-level domain and at least one
// more element, each of letters, digits, "-" and "_"; "group." or a team before it is looked
// through. Never an app's name or a vendor's word.
bool isIdentifierShaped(std::string_view name)
{
    const std::string key = nameKey(name);
    const std::string_view id = identifierInGroup(key);
    size_t elements = 0;
    for (size_t start = 0; start <= id.size(); ++elements) {
        size_t end = id.find('.', start);
        if (end == std::string_view::npos) {
            end = id.size();
        }
        const std::string_view e = id.substr(start, end - start);
        if (e.empty() || !std::all_of(e.begin(), e.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            })) {
            return false;
        }
        if (elements == 0 && !isTopLevelDomain(e)) {
            return false;
        }
        start = end + 1;
    }
    // The list of generic words last: it costs more than the shape.
    return elements >= 2 && !isGenericIdentityValue(id, true);
}

// How a place names its entries.
enum class Shape {
    Plain,      // <id>
    Plist,      // <id>.plist
    Cookies,    // <id>.binarycookies
    SavedState, // <id>.savedState
    Recents,    // <id>.sfl, .sfl2, .sfl3
    ByHost,     // <id>.<host id>.plist
    Container,  // <id>, or a UUID with the container manager's metadata inside
    Job,        // <label>.plist of a launchd job
    Tool,       // <label> of a privileged helper tool
};

struct Place {
    std::string dir;
    FindKind kind;
    FindScope scope;
    Shape shape;
    bool rebuilt;  // macOS or the app makes it again when it is gone
};

// The identifier an entry of a place is named for, or empty when it names none.
std::string identifierOf(const Place& place, const std::string& name, bool isDir)
{
    const auto cut = [&](std::string_view ext) -> std::string {
        if (name.size() > ext.size() && equalFold(name.substr(name.size() - ext.size()), ext)) {
            return name.substr(0, name.size() - ext.size());
        }
        return {};
    };
    std::string id;
    switch (place.shape) {
        case Shape::Plain:
        case Shape::Tool:
            id = name;
            break;
        case Shape::Plist:
        case Shape::Job:
            id = cut(".plist");
            break;
        case Shape::Cookies:
            id = cut(".binarycookies");
            break;
        case Shape::SavedState:
            id = cut(".savedState");
            break;
        case Shape::Recents:
            for (const char* ext : {".sfl", ".sfl2", ".sfl3"}) {
                if (id.empty()) {
                    id = cut(ext);
                }
            }
            break;
        case Shape::ByHost: {
            const std::string stem = cut(".plist");
            const size_t dot = stem.rfind('.');
            if (dot != std::string::npos) {
                const std::string_view host = std::string_view(stem).substr(dot + 1);
                if (isHostId(host)) {
                    id = stem.substr(0, dot);
                }
            }
            break;
        }
        case Shape::Container:
            if (isDir && isUuid(name)) {
                // Whose it is could not be read: nobody can say it is nobody's.
                return containerIdentifier(joinPath(place.dir, name)).value_or(std::string());
            }
            id = name;
            break;
    }
    return isIdentifierShaped(id) ? id : std::string();
}

std::vector<Place> places(const ScanRoots& roots)
{
    std::vector<Place> out;
    if (!roots.home.empty()) {
        const std::string lib = joinPath(roots.home, "Library");
        // The kind of each place is the layout's.
        const auto user = [&](const char* dir, Shape shape, bool rebuilt) {
            out.push_back({joinPath(lib, dir), kindOf(dir), FindScope::User, shape, rebuilt});
        };
        user("Preferences", Shape::Plist, false);
        user("Preferences/ByHost", Shape::ByHost, false);
        user("Application Support", Shape::Plain, false);
        user("Containers", Shape::Container, false);
        user("Group Containers", Shape::Plain, false);
        user("Application Scripts", Shape::Plain, false);
        user("Caches", Shape::Plain, true);
        user("Logs", Shape::Plain, true);
        // The cookie file first: as a plain name it would read as an identifier of its own.
        user("HTTPStorages", Shape::Cookies, true);
        user("HTTPStorages", Shape::Plain, true);
        user("WebKit", Shape::Plain, true);
        user("Cookies", Shape::Cookies, false);
        user("Saved Application State", Shape::SavedState, true);
        user("Application Support/com.apple.sharedfilelist/"
             "com.apple.LSSharedFileList.ApplicationRecentDocuments", Shape::Recents, false);
        user("LaunchAgents", Shape::Job, false);
    }
    const std::string& sys = roots.systemLibrary;
    if (!sys.empty()) {
        const auto system = [&](const char* dir, Shape shape, bool rebuilt) {
            out.push_back({joinPath(sys, dir), kindOf(dir), FindScope::System, shape, rebuilt});
        };
        system("Preferences", Shape::Plist, false);
        system("Application Support", Shape::Plain, false);
        system("Caches", Shape::Plain, true);
        system("Logs", Shape::Plain, true);
        system("HTTPStorages", Shape::Plain, true);
        system("WebKit", Shape::Plain, true);
        system("LaunchAgents", Shape::Job, false);
        system("LaunchDaemons", Shape::Job, false);
        system("PrivilegedHelperTools", Shape::Tool, false);
    }
    return out;
}

// The launchd jobs of the Library folders, to keep what a job still needs.
class Jobs {
public:
    Jobs(const std::vector<Place>& all, ScanCache* cache)
    {
        for (const Place& p : all) {
            if (p.shape == Shape::Tool) {
                toolDirs_.push_back(cleanPath(p.dir));
            }
            if (p.shape != Shape::Job) {
                continue;
            }
            for (LaunchdJob& j : cache ? cache->launchdJobs(p.dir) : readLaunchdJobs(p.dir)) {
                const std::string file = cleanPath(joinPath(p.dir, j.file));
                if (!j.program.empty()) {
                    runs_.emplace(cleanPath(j.program), file);
                }
                byFile_.emplace(file, std::move(j));
            }
        }
    }

    // Why an entry must stay for a job's sake: a job whose program is still there, or a helper
    // tool that a job runs. A job and the helper tool it runs keep each other: then `partner`
    // is set to the other, which decides for both.
    std::string keeps(const Place& place, const std::string& path, std::string* partner) const
    {
        if (place.shape == Shape::Job) {
            const auto it = byFile_.find(path);
            // A job that could not be read may still run something.
            if (it == byFile_.end()) {
                return "it could not be read as a launchd job";
            }
            if (!it->second.program.empty() && pathExists(it->second.program)) {
                if (partner && isTool(cleanPath(it->second.program))) {
                    *partner = cleanPath(it->second.program);
                }
                return "the program it runs is still there: " + it->second.program;
            }
        } else if (place.shape == Shape::Tool) {
            if (const auto it = runs_.find(path); it != runs_.end()) {
                if (partner) {
                    *partner = it->second;
                }
                return "a launchd job still runs it: " + it->second;
            }
        }
        return {};
    }

private:
    bool isTool(const std::string& program) const
    {
        return std::find(toolDirs_.begin(), toolDirs_.end(), parentDir(program)) != toolDirs_.end();
    }

    std::vector<std::string> toolDirs_;
    std::unordered_map<std::string, LaunchdJob> byFile_;
    std::unordered_map<std::string, std::string> runs_;  // program -> job file
};

// The identifier a job's file or a helper tool at `path` is named for, or empty.
std::string jobOrToolIdentifier(const std::vector<Place>& all, const std::string& path)
{
    const std::string dir = parentDir(path);
    for (const Place& p : all) {
        if ((p.shape == Shape::Job || p.shape == Shape::Tool) && cleanPath(p.dir) == dir) {
            return identifierOf(p, baseName(path), false);
        }
    }
    return {};
}

// Whether the entry at `path` of `place` is held only by a job or helper tool that is as
// much nobody's as it is (a removed app's daemon and its tool): then both are listed. Sets
// `why` to what keeps it otherwise.
template <class Owners>
bool keptOnlyByPartner(const Jobs& jobs, const std::vector<Place>& all, const Place& place,
                       const std::string& path, const Owners& owners, std::string& why)
{
    std::string partner;
    why = jobs.keeps(place, path, &partner);
    if (why.empty() || partner.empty()) {
        return false;
    }
    const std::string id = jobOrToolIdentifier(all, partner);
    if (id.empty()) {
        return false;
    }
    const auto by = owners.owner(id);
    if (!by || !by->empty()) {
        return false;
    }
    std::string back;
    const Place* other = nullptr;
    for (const Place& p : all) {
        if ((p.shape == Shape::Job || p.shape == Shape::Tool) &&
            cleanPath(p.dir) == parentDir(partner)) {
            other = &p;
        }
    }
    // The partner must be kept by nothing but this entry.
    if (!other || jobs.keeps(*other, partner, &back).empty() || back.empty()) {
        return false;
    }
    return back == path;
}

// How long ago, as a person says it: "today", "yesterday", "12 days", "4 months", "2 years".
std::string spanOf(int64_t days)
{
    const auto n = [](int64_t v, const char* one) {
        return std::to_string(v) + " " + one + (v == 1 ? "" : "s");
    };
    if (days < 60) {
        return n(std::max<int64_t>(days, 0), "day");
    }
    if (days < 730) {
        return n(days / 30, "month");
    }
    return n(days / 365, "year");
}

// "changed today", "changed yesterday", "changed 12 days ago".
std::string changedAgo(int64_t days)
{
    if (days <= 0) {
        return "changed today";
    }
    return days == 1 ? "changed yesterday" : "changed " + spanOf(days) + " ago";
}

}  // namespace

std::expected<std::vector<OrphanFind>, Error> scanOrphans(const ScanRoots& roots,
                                                          const ScanControl& control,
                                                          const OrphanOptions& opts)
{
    const OrphanOwners owners(roots, opts.knownApps);
    if (owners.undecided()) {
        return std::unexpected(owners.undecided().wrap("no leftovers are listed"));
    }
    const auto stopped = [&control] { return control.stop.stop_requested(); };
    const time_t now = std::chrono::system_clock::to_time_t(
        opts.now == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now()
                                                           : opts.now);
    const std::vector<Place> all = places(roots);
    // What no scan ever lists, whatever names it.
    const ProtectedRoots protect = protectedRootsOf(roots);
    // Read only once an entry of a job's or a tool's folder is nobody's.
    std::optional<Jobs> jobs;
    std::vector<OrphanFind> finds;
    std::set<std::string> seen;
    ScanProgress progress;
    std::vector<std::string> refused;
    for (const Place& place : all) {
        if (listingRefused(place.dir)) {
            refused.push_back(place.dir);  // said, never taken for empty
            continue;
        }
        for (const DirEntry& e : roots.cache ? roots.cache->folderEntries(place.dir, kMaxEntries)
                                             : listEntries(place.dir, kMaxEntries)) {
            if (stopped()) {
                return std::unexpected(errCancelled);
            }
            const std::string id = identifierOf(place, e.name, e.isDir);
            if (id.empty()) {
                continue;
            }
            const auto owner = owners.owner(id);
            if (!owner) {
                return std::unexpected(owner.error().wrap("no leftovers are listed"));
            }
            if (!owner->empty()) {
                continue;
            }
            const std::string path = cleanPath(joinPath(place.dir, e.name));
            if (seen.contains(path) || isProtectedPath(protect, path) ||
                (roots.neverList && (roots.neverList->excludesApp(identifierInGroup(nameKey(id))) ||
                                     roots.neverList->excludesPath(path)))) {
                continue;
            }
            std::string kept;
            bool paired = false;
            if (place.shape == Shape::Job || place.shape == Shape::Tool) {
                if (!jobs) {
                    jobs.emplace(all, roots.cache.get());
                }
                paired = keptOnlyByPartner(*jobs, all, place, path, owners, kept);
            }
            if (!kept.empty() && !paired) {
                continue;
            }
            seen.insert(path);
            // One walk measures the item and dates it.
            NewestChange changed;
            SizeWalkControl walk;
            walk.stop = control.stop;
            walk.newest = &changed;
            if (control.progress) {
                walk.progress = [&](int64_t bytes, int64_t) {
                    control.progress(ScanProgress{progress.items, progress.bytes + bytes});
                };
            }
            const auto size = dirOrFileSize(path, walk);
            if (!size) {
                if (size.error().is(errCancelled)) {
                    return std::unexpected(errCancelled);
                }
                continue;
            }
            std::string reason = "no installed app has the identifier " + id;
            bool selected = false;
            bool checkFirst = false;
            if (!changed.whole) {
                reason += "; could not tell when it was last changed";
                checkFirst = true;
            } else if (const int64_t days = (now - changed.time) / 86400; days <= opts.quietDays) {
                reason += "; " + changedAgo(days);
            } else {
                reason += "; unchanged for " + spanOf(days);
                selected = place.rebuilt;
                checkFirst = !selected;
            }
            // What may be an installed app's, or keeps itself running, is never ticked.
            if (paired) {
                reason +=
                    "; runs at every start, with " + baseName(kept.substr(kept.find(": ") + 2));
                selected = false;
                checkFirst = true;
            }
            if (const std::string vendor = owners.vendorInstalled(id); !vendor.empty()) {
                reason += "; " + vendor + ": check first";
                selected = false;
            } else if (checkFirst) {
                reason += "; check first";
            }
            finds.push_back(OrphanFind{
                Hit{path, place.kind, place.scope, *size, selected, std::move(reason)}, id});
            ++progress.items;
            progress.bytes += *size;
            if (control.progress) {
                control.progress(progress);
            }
        }
    }
    std::stable_sort(finds.begin(), finds.end(), [](const OrphanFind& a, const OrphanFind& b) {
        // A group container sits with the app it is named for.
        const std::string ka(identifierInGroup(nameKey(a.identifier)));
        const std::string kb(identifierInGroup(nameKey(b.identifier)));
        return ka != kb ? ka < kb : hitOrderLess(a.hit, b.hit);
    });
    if (!refused.empty() && control.refusedFolders) {
        control.refusedFolders(refused);
    }
    return finds;
}

std::vector<std::string> recheckOrphans(const std::vector<OrphanFind>& finds,
                                        const ScanRoots& roots, const OrphanOptions& opts)
{
    const OrphanOwners owners(roots, opts.knownApps);
    const std::vector<Place> all = places(roots);
    const Jobs jobs(all, roots.cache.get());
    std::vector<std::string> out;
    for (const OrphanFind& f : finds) {
        if (owners.undecided()) {
            out.push_back("whose it is cannot be told now: " + owners.undecided().message());
            continue;
        }
        const auto by = owners.owner(f.identifier);
        if (!by) {
            out.push_back("whose it is cannot be told now: " + by.error().message());
            continue;
        }
        if (!by->empty()) {
            out.push_back(f.identifier + " has an owner now: " + *by);
            continue;
        }
        const std::string dir = parentDir(f.hit.Path);
        const auto place = std::find_if(all.begin(), all.end(), [&](const Place& p) {
            return cleanPath(p.dir) == dir && (p.shape == Shape::Job || p.shape == Shape::Tool);
        });
        if (place != all.end()) {
            std::string why;
            if (!keptOnlyByPartner(jobs, all, *place, f.hit.Path, owners, why) && !why.empty()) {
                out.push_back(why);
                continue;
            }
        }
        out.emplace_back();
    }
    return out;
}

}  // namespace velkin
