#include "app/ui/move_selection.h"

#include <algorithm>
#include <unordered_set>

#include "app/results/hits_model.h"

namespace velkin::app {

MoveSelection tickedForMove(const HitsModel& hits,
                            const std::function<std::string(int app)>& appLabel)
{
    MoveSelection out;
    std::unordered_set<std::string> seen;
    for (std::size_t row = 0; row < hits.hits().size(); ++row) {
        const Hit& hit = hits.hits()[row];
        if (!hit.Selected) {
            continue;
        }
        const int app = hits.appOf(row);
        if (std::find(out.apps.begin(), out.apps.end(), app) == out.apps.end()) {
            out.apps.push_back(app);
        }
        if (seen.insert(hit.Path).second) {
            out.items.push_back({.path = hit.Path,
                                 .kind = label(hit.Kind),
                                 .scope = label(hit.Scope),
                                 .sizeBytes = hit.SizeBytes,
                                 .app = appLabel(app)});
            out.bytes += hit.SizeBytes;
        }
    }
    return out;
}

}  // namespace velkin::app
