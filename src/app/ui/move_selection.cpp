/*
 * Builds what a move takes from the ticked rows in one pass, then settles the hidden count in a
 * second. A row goes through the tick, the filter and the duplicate check in that order. The first
 * shown row of a path decides the kind, scope, size and app its item carries.
 */
#include "app/ui/move_selection.h"

#include <algorithm>
#include <unordered_set>

#include "app/results/hits_model.h"

namespace velkin::app {

MoveSelection tickedForMove(const HitsModel& hits,
                            const std::function<std::string(int app)>& appLabel,
                            const std::function<bool(size_t row)>& shown)
{
    MoveSelection out;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> hidden;
    for (std::size_t row = 0; row < hits.hits().size(); ++row) {
        const Hit& hit = hits.hits()[row];
        if (!hit.Selected) {
            continue;
        }
        if (shown && !shown(row)) {
            hidden.insert(hit.Path);
            continue;
        }
        // Noted before the duplicate check, so an app counts even when an earlier app already took
        // all its paths.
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
    // An item also listed under a shown row moves with that row.
    for (const std::string& path : hidden) {
        // Counted only after the loop, because a path's shown row may come after its hidden one.
        out.hidden += seen.contains(path) ? 0 : 1;
    }
    return out;
}

}  // namespace velkin::app
