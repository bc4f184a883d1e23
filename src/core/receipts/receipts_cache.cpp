#include "core/receipts/receipts_cache.h"

#include <algorithm>

namespace velkin {
namespace {

// Far more receipts than one system holds; past it the cache starts over rather than grow
// with every system ever scanned.
constexpr size_t kMaxEntries = 65536;

}  // namespace

std::optional<PackageTops> ReceiptsCache::package(const std::string& plistPath,
                                                  const std::string& context, const Read& read)
{
    const std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(plistPath);
        it != entries_.end() && it->second.settled && it->second.context == context &&
        std::all_of(it->second.sources.begin(), it->second.sources.end(),
                    [](const auto& s) { return FileStamp::of(s.first) == s.second; })) {
        return it->second.package;
    }
    if (entries_.size() >= kMaxEntries) {
        entries_.clear();
    }
    Entry& entry = entries_[plistPath];
    entry.context = context;
    entry.sources.clear();
    const int64_t taken = realTimeNs();
    entry.package = read(entry.sources);
    // Nothing read is nothing to vouch for: the receipt is looked at again next time.
    entry.settled = !entry.sources.empty() &&
                    std::all_of(entry.sources.begin(), entry.sources.end(), [&](const auto& s) {
                        return s.second.settled(taken, opts_.settleNs);
                    });
    ++reads_;
    return entry.package;
}

size_t ReceiptsCache::reads() const
{
    const std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace velkin
