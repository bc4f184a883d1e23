#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin {

// A package's payload paths, absolute and in ascending byte order, each once. Held as a few
// blocks of text with a span per path, so that a payload of 100,000 paths costs its text and
// eight bytes a path rather than a string each; the blocks are never moved as they fill, so
// the text is never held twice; shared as it is, never copied (see PayloadPtr).
class PayloadPaths {
public:
    PayloadPaths() = default;

    // Appended in any order; `seal` sorts and drops the repeats. Nothing is looked up before.
    // A path longer than kMaxPayloadPath is left out (the reader never builds one).
    void add(std::string_view path);
    // The path `i` added, before `seal` (a parent a child is built from).
    std::string_view added(size_t i) const { return at(spans_[i]); }
    size_t addedCount() const { return spans_.size(); }
    void seal();

    size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](size_t i) const { return at(spans_[i]); }
    // The first index whose path is not below `p` in byte order; size() when none.
    size_t lowerBound(std::string_view p) const;
    bool contains(std::string_view p) const;
    // What it takes in memory, near enough.
    size_t bytes() const { return textBytes_ + spans_.capacity() * sizeof(Span); }

private:
    struct Span {
        uint32_t at = 0;
        uint16_t block = 0;
        uint16_t len = 0;
    };
    std::string_view at(Span s) const { return std::string_view(blocks_[s.block]).substr(s.at, s.len); }

    std::vector<std::string> blocks_;  // each filled up to the capacity it was made with
    size_t textBytes_ = 0;
    std::vector<Span> spans_;
};

// The longest path a payload holds: far above a path of the reader's (4 KB below a prefix of
// at most as much).
inline constexpr size_t kMaxPayloadPath = UINT16_MAX;

using PayloadPtr = std::shared_ptr<const PayloadPaths>;

}  // namespace velkin
