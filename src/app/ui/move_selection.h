#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/trash/trash.h"

namespace velkin::app {

class HitsModel;

// What a move of the ticked rows takes: each path once, since an item listed for two dropped
// bundles is one item on disk, and a second rename of it would fail after the first succeeded.
struct MoveSelection {
    std::vector<MoveItem> items;  // in row order, each named for the first app it was listed for
    std::vector<int> apps;        // the apps with a ticked row, in row order
    int64_t bytes = 0;            // of `items`
    // Ticked items that stay because no row of theirs is shown, each path once.
    size_t hidden = 0;
};

// The ticked rows of `hits` that `shown` lets through (every row when it is empty), each item's
// app named by `appLabel`. What the filter hides never moves unseen: it is counted instead.
MoveSelection tickedForMove(const HitsModel& hits,
                            const std::function<std::string(int app)>& appLabel,
                            const std::function<bool(size_t row)>& shown = {});

}  // namespace velkin::app
