#include "core/receipts/receipts_cache.h"

#include <algorithm>

namespace velkin {
namespace {

// Far more receipts than one system holds; past it the cache starts over rather than grow
// with every system ever scanned.
constexpr size_t kMaxEntries = 65536;

}  // namespace

bool ReceiptsCache::current(const std::string& context, const ReceiptSources& sources,
                            const std::string& entryContext) const
{
    return entryContext == context && !sources.empty() &&
           std::all_of(sources.begin(), sources.end(),
                       [](const auto& s) { return FileStamp::of(s.first) == s.second; });
}

bool ReceiptsCache::settled(const ReceiptSources& sources, int64_t taken) const
{
    // Nothing read is nothing to vouch for: the receipt is looked at again next time.
    return !sources.empty() && std::all_of(sources.begin(), sources.end(), [&](const auto& s) {
        return s.second.settled(taken, opts_.settleNs);
    });
}

std::optional<PackageTops> ReceiptsCache::package(const std::string& plistPath,
                                                  const std::string& context, const Read& read)
{
    std::shared_ptr<const Entry> kept;
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = entries_.find(plistPath); it != entries_.end()) {
            kept = it->second;
        }
    }
    // Stamped and read unlocked, so that several receipts are looked at at once.
    if (kept && kept->settled && current(context, kept->sources, kept->context)) {
        return kept->package;
    }
    auto fresh = std::make_shared<Entry>();
    fresh->context = context;
    const int64_t taken = realTimeNs();
    fresh->package = read(fresh->sources);
    fresh->settled = settled(fresh->sources, taken);
    const std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxEntries) {
        entries_.clear();
    }
    ++reads_.receipts;
    entries_[plistPath] = fresh;
    return fresh->package;
}

std::expected<PayloadPtr, Error> ReceiptsCache::payload(const std::string& plistPath,
                                                        const std::string& context,
                                                        const PayloadRead& read)
{
    const std::lock_guard lock(mutex_);
    if (const auto it = payloads_.find(plistPath); it != payloads_.end()) {
        if (current(context, it->second.sources, it->second.context)) {
            it->second.used = ++clock_;
            return it->second.paths;
        }
        payloadBytes_ -= it->second.bytes;
        payloads_.erase(it);
    }
    ReceiptSources sources;
    const int64_t taken = realTimeNs();
    auto paths = read(sources);
    ++reads_.payloads;
    if (!paths || !*paths || !settled(sources, taken)) {
        return paths;
    }
    const size_t bytes = (*paths)->bytes();
    if (bytes > kMaxKeptPayloadBytes) {
        return paths;
    }
    // Room for it: the payloads asked for longest ago go first.
    while (payloadBytes_ + bytes > kMaxKeptPayloadBytes) {
        const auto oldest = std::min_element(
            payloads_.begin(), payloads_.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        payloadBytes_ -= oldest->second.bytes;
        payloads_.erase(oldest);
    }
    payloadBytes_ += bytes;
    payloads_[plistPath] = Payload{context, std::move(sources), *paths, bytes, ++clock_};
    return paths;
}

ReceiptsCache::Reads ReceiptsCache::reads() const
{
    const std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace velkin
