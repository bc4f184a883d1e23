#include "core/scan/scan_cache.h"

#include <algorithm>

#include "core/fs/paths.h"

namespace velkin {
namespace {

// Far more bundles than the index looks at; past it the cache starts over rather than grow
// with every folder ever dropped from.
constexpr size_t kMaxIdentities = 65536;

bool unchanged(const IdentitySources& sources)
{
    return std::all_of(sources.begin(), sources.end(),
                       [](const auto& s) { return FileStamp::of(s.first) == s.second; });
}

}  // namespace

std::shared_ptr<const IndexedIdentity> ScanCache::installedIdentity(const std::string& appPath)
{
    const std::lock_guard lock(mutex_);
    if (const auto it = identities_.find(appPath);
        it != identities_.end() && it->second.settled && unchanged(it->second.sources)) {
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
    // A folder looked at twice (app extensions and plug-ins share one) is checked once, by
    // its first stamp.
    std::stable_sort(entry.sources.begin(), entry.sources.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    entry.sources.erase(
        std::unique(entry.sources.begin(), entry.sources.end(),
                    [](const auto& a, const auto& b) { return a.first == b.first; }),
        entry.sources.end());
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

ScanCache::Reads ScanCache::reads() const
{
    const std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace velkin
