#include "core/receipts/payload.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace velkin {

namespace {

// A payload's first block, and the most one holds: a small payload costs little, a large one
// a block's slack at most.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kMaxBlock = 1024 * 1024;
// Payloads of fewer paths are sorted on the caller's thread alone; larger ones on up to this many.
constexpr size_t kSortAlone = 16384;
constexpr size_t kSortThreads = 4;

}  // namespace

void PayloadPaths::add(std::string_view path)
{
    if (path.size() > kMaxPayloadPath) {
        return;
    }
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < path.size()) {
        if (blocks_.size() > UINT16_MAX) {
            return;  // 64 GB of text: the reader's bounds stop far short of it
        }
        const size_t last = blocks_.empty() ? kFirstBlock / 2 : blocks_.back().capacity();
        std::string& b = blocks_.emplace_back();
        b.reserve(std::max(path.size(), std::min(kMaxBlock, 2 * last)));
        textBytes_ += b.capacity();
    }
    std::string& b = blocks_.back();
    spans_.push_back(Span{static_cast<uint32_t>(b.size()), static_cast<uint16_t>(blocks_.size() - 1),
                          static_cast<uint16_t>(path.size())});
    b.append(path);
}

void PayloadPaths::seal()
{
    // Every path begins with the package's install folder: compared past what they all share,
    // which orders them the same, 100,000 long paths sort in a fraction of the time.
    size_t shared = spans_.empty() ? 0 : spans_[0].len;
    if (!spans_.empty()) {
        const std::string_view first = at(spans_[0]);
        for (const Span s : spans_) {
            const std::string_view p = at(s);
            shared = std::min(shared, p.size());
            shared = static_cast<size_t>(
                std::mismatch(first.begin(), first.begin() + static_cast<ptrdiff_t>(shared),
                              p.begin())
                    .first -
                first.begin());
        }
    }
    const auto less = [this, shared](Span a, Span b) {
        return at(a).substr(shared) < at(b).substr(shared);
    };
    // A bill of materials lists a folder before what is in it, mostly in order already.
    if (!std::is_sorted(spans_.begin(), spans_.end(), less)) {
        // A large one in parts on a few threads, then merged: its compares wait on memory.
        const size_t parts =
            spans_.size() < kSortAlone
                ? 1
                : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kSortThreads);
        std::vector<size_t> cut;
        for (size_t k = 0; k <= parts; ++k) {
            cut.push_back(spans_.size() * k / parts);
        }
        const auto part = [&](size_t k) {
            std::sort(spans_.begin() + static_cast<ptrdiff_t>(cut[k]),
                      spans_.begin() + static_cast<ptrdiff_t>(cut[k + 1]), less);
        };
        {
            std::vector<std::jthread> helpers;
            size_t k = 1;
            for (; k < parts; ++k) {
                try {
                    helpers.emplace_back(part, k);
                } catch (const std::system_error&) {
                    break;  // no thread to be had: the rest is sorted here
                }
            }
            for (; k < parts; ++k) {
                part(k);
            }
            part(0);
        }
        for (size_t k = 1; k < parts; ++k) {
            std::inplace_merge(spans_.begin(), spans_.begin() + static_cast<ptrdiff_t>(cut[k]),
                               spans_.begin() + static_cast<ptrdiff_t>(cut[k + 1]), less);
        }
    }
    spans_.erase(std::unique(spans_.begin(), spans_.end(),
                             [this](Span a, Span b) { return at(a) == at(b); }),
                 spans_.end());
}

size_t PayloadPaths::lowerBound(std::string_view p) const
{
    const auto it = std::lower_bound(spans_.begin(), spans_.end(), p,
                                     [this](Span s, std::string_view key) { return at(s) < key; });
    return static_cast<size_t>(it - spans_.begin());
}

bool PayloadPaths::contains(std::string_view p) const
{
    const size_t i = lowerBound(p);
    return i < size() && (*this)[i] == p;
}

}  // namespace velkin
