#include "core/receipts/payload.h"

#include <algorithm>

namespace velkin {

void PayloadPaths::reserve(size_t paths, size_t bytes)
{
    spans_.reserve(paths);
    text_.reserve(bytes);
}

void PayloadPaths::add(std::string_view path)
{
    // The reader bounds the text far below this (kMaxBomPathText); a bigger one is cut short
    // rather than wrap the offsets.
    if (text_.size() + path.size() > kMaxPayloadText) {
        return;
    }
    spans_.push_back(Span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(path.size())});
    text_.append(path);
}

void PayloadPaths::seal()
{
    const auto less = [this](Span a, Span b) { return at(a) < at(b); };
    // A bill of materials lists a folder before what is in it, mostly in order already.
    if (!std::is_sorted(spans_.begin(), spans_.end(), less)) {
        std::sort(spans_.begin(), spans_.end(), less);
    }
    spans_.erase(std::unique(spans_.begin(), spans_.end(),
                             [this](Span a, Span b) { return at(a) == at(b); }),
                 spans_.end());
    // The text is left as reserved: shrinking it would hold it twice for a moment.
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

bool PayloadPaths::holdsAtOrUnder(std::string_view p) const
{
    const size_t i = lowerBound(p);
    if (i >= size()) {
        return false;
    }
    const std::string_view x = (*this)[i];
    if (x == p) {
        return true;
    }
    // Below p in order come p itself, then "p!..." and the like, then "p/...": look past the
    // siblings whose names go on where p ends.
    std::string prefix(p);
    prefix.push_back('/');
    const size_t j = lowerBound(prefix);
    return j < size() && (*this)[j].starts_with(prefix);
}

}  // namespace velkin
