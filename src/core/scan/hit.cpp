#include "core/scan/hit.h"

#include <algorithm>
#include <string_view>

namespace velkin {
namespace {

int kindRank(std::string_view kind)
{
    static constexpr std::string_view kOrder[] = {kKindApp,       kKindPrefs, kKindSupport,
                                                  kKindContainer, kKindCache, kKindLog,
                                                  kKindHelper,    kKindOther};
    for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i) {
        if (kOrder[i] == kind) {
            return i;
        }
    }
    return 0;  // unknown kinds sort with the bundle itself
}

int scopeRank(std::string_view scope)
{
    return scope == kScopeSystem ? 1 : 0;
}

}  // namespace

std::string kindLabel(const Hit& hit)
{
    if (hit.Scope.empty() || hit.Kind == kKindApp) {
        return hit.Kind;
    }
    return hit.Kind + " (" + hit.Scope + ")";
}

bool hitOrderLess(const Hit& a, const Hit& b)
{
    const int ka = kindRank(a.Kind);
    const int kb = kindRank(b.Kind);
    if (ka != kb) {
        return ka < kb;
    }
    const int sa = scopeRank(a.Scope);
    const int sb = scopeRank(b.Scope);
    if (sa != sb) {
        return sa < sb;
    }
    return a.Path < b.Path;  // std::string compares as unsigned bytes
}

void sortHits(std::vector<Hit>& hits)
{
    std::stable_sort(hits.begin(), hits.end(), hitOrderLess);
}

}  // namespace velkin
