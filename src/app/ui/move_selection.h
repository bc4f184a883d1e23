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
};

// The ticked rows of `hits`, each item's app named by `appLabel`.
MoveSelection tickedForMove(const HitsModel& hits,
                            const std::function<std::string(int app)>& appLabel);

}  // namespace velkin::app
