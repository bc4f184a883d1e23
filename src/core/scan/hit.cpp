#include "core/scan/hit.h"

#include <algorithm>

namespace velkin {

std::string kindLabel(const Hit& hit)
{
    return kindLabel(label(hit.Kind), label(hit.Scope));
}

bool hitOrderLess(const Hit& a, const Hit& b)
{
    if (a.Kind != b.Kind) {
        return a.Kind < b.Kind;
    }
    const bool sa = a.Scope == FindScope::System;
    const bool sb = b.Scope == FindScope::System;
    if (sa != sb) {
        return sb;
    }
    return a.Path < b.Path;  // std::string compares as unsigned bytes
}

void sortHits(std::vector<Hit>& hits)
{
    std::stable_sort(hits.begin(), hits.end(), hitOrderLess);
}

}  // namespace velkin
