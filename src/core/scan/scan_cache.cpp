#include "core/scan/scan_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"

namespace velkin {
namespace {

// Far more bundles than the index looks at; past it the cache starts over rather than grow
// with every folder ever dropped from.
constexpr size_t kMaxIdentities = 65536;
// Far more folders than the orphan scan lists.
constexpr size_t kMaxListings = 1024;

// `seen`, a folder's status at `path` taken without following a link, is what following one
// would say too.
bool unchanged(const IdentitySources& sources, const std::string& path, const struct stat* seen)
{
    const bool folder = seen != nullptr && S_ISDIR(seen->st_mode);
    return std::all_of(sources.begin(), sources.end(), [&](const auto& s) {
        return (folder && s.first == path ? FileStamp::of(*seen) : FileStamp::of(s.first)) ==
               s.second;
    });
}

void sortUnique(IdentitySources& sources)
{
    // A folder looked at twice (app extensions and plug-ins share one) is checked once, by
    // its first stamp.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sources.erase(std::unique(sources.begin(), sources.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  sources.end());
}

// A reader looks for many folders a bundle seldom has (Frameworks, Helpers, LaunchDaemons...).
// Where nothing at all is (not even a link), nothing appears without an entry added to the
// folder it would be in, which changes that folder's stamp: one stamp of the folder then stands
// for all its missing entries, and a later scan checks one path instead of each. The folder is
// stamped before the entry is looked at again, so an entry made meanwhile is either seen now
// or changes the folder after its stamp.
void foldAbsent(IdentitySources& sources)
{
    std::map<std::string, FileStamp> folders;
    IdentitySources kept;
    kept.reserve(sources.size());
    for (auto& s : sources) {
        if (s.second.state == FileStamp::State::Absent && !sysfs::hasNul(s.first)) {
            const std::string folder = parentDir(s.first);
            auto it = folders.find(folder);
            if (it == folders.end()) {
                it = folders.emplace(folder, FileStamp::of(folder)).first;
            }
            const FileStamp& f = it->second;
            struct stat st;
            if (folder != s.first && f.state == FileStamp::State::Present && S_ISDIR(f.mode) &&
                ::lstat(s.first.c_str(), &st) != 0 && errno == ENOENT) {
                continue;
            }
        }
        kept.push_back(std::move(s));
    }
    for (auto& [folder, stamp] : folders) {
        if (stamp.state == FileStamp::State::Present && S_ISDIR(stamp.mode)) {
            kept.emplace_back(folder, stamp);
        }
    }
    sources = std::move(kept);
    sortUnique(sources);
}

}  // namespace

std::shared_ptr<const IndexedIdentity> ScanCache::installedIdentity(const std::string& appPath,
                                                                    const struct stat* seen)
{
    const std::lock_guard lock(mutex_);
    if (const auto it = identities_.find(appPath);
        it != identities_.end() && it->second.settled &&
        unchanged(it->second.sources, appPath, seen)) {
        return it->second.identity;
    }
    if (identities_.size() >= kMaxIdentities) {
        identities_.clear();
    }
    Identity& entry = identities_[appPath];
    entry.sources.clear();
    const int64_t taken = realTimeNs();
    entry.identity = std::make_shared<const IndexedIdentity>(
        readAppIdentity(appPath, SignatureTrust::ClaimsOnly, &entry.sources));
    sortUnique(entry.sources);
    foldAbsent(entry.sources);
    entry.settled = std::all_of(entry.sources.begin(), entry.sources.end(), [&](const auto& s) {
        return s.second.settled(taken, opts_.settleNs);
    });
    ++reads_.identities;
    return entry.identity;
}

std::vector<LaunchdJob> ScanCache::launchdJobs(const std::string& folder)
{
    const std::lock_guard lock(mutex_);
    JobFolder& known = jobs_[folder];
    JobFolder now;
    std::vector<LaunchdJob> out;
    for (const DirEntry& e : listJobFiles(folder)) {
        const int64_t taken = realTimeNs();
        const FileStamp stamp = FileStamp::of(joinPath(folder, e.name));
        if (const auto it = known.find(e.name);
            it != known.end() && it->second.settled && it->second.stamp == stamp) {
            if (it->second.job) {
                out.push_back(*it->second.job);
            }
            now.emplace(e.name, std::move(it->second));
            continue;
        }
        ++reads_.jobFiles;
        auto job = readLaunchdJob(folder, e.name);
        if (job) {
            out.push_back(*job);
        }
        now.emplace(e.name, Job{stamp, std::move(job), stamp.settled(taken, opts_.settleNs)});
    }
    known = std::move(now);  // what is no longer listed goes
    return out;
}

std::vector<DirEntry> ScanCache::folderEntries(const std::string& folder, size_t maxEntries)
{
    const int64_t taken = realTimeNs();
    const FileStamp stamp = FileStamp::of(folder);
    if (stamp.state == FileStamp::State::Absent) {
        return {};  // what listing it would find: nothing there
    }
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = listings_.find(folder); it != listings_.end() && it->second.settled &&
                                                    it->second.maxEntries == maxEntries &&
                                                    it->second.stamp == stamp) {
            return it->second.entries;
        }
    }
    // Stamped before it is listed: a change made meanwhile is either listed now or changes the
    // stamp after it was taken.
    std::vector<DirEntry> entries = listEntries(folder, maxEntries);
    const std::lock_guard lock(mutex_);
    ++reads_.folders;
    if (listings_.size() >= kMaxListings) {
        listings_.clear();
    }
    // A listing cut at the bound is not kept: which entries it holds is not defined.
    const bool settled = stamp.state == FileStamp::State::Present && S_ISDIR(stamp.mode) &&
                         entries.size() < maxEntries && stamp.settled(taken, opts_.settleNs);
    listings_[folder] = Listing{stamp, maxEntries, entries, settled};
    return entries;
}

std::shared_ptr<const OrphanIndex> ScanCache::orphanIndex() const
{
    const std::lock_guard lock(mutex_);
    return orphanIndex_;
}

void ScanCache::keepOrphanIndex(std::shared_ptr<const OrphanIndex> index)
{
    const std::lock_guard lock(mutex_);
    orphanIndex_ = std::move(index);
}

ScanCache::Reads ScanCache::reads() const
{
    const std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace velkin
