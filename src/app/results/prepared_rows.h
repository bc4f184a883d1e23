#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/scan/hit.h"

namespace velkin::app {

// The rows that list one path: its size is counted once in the totals, however many rows.
struct PathGroup {
    int64_t sizeBytes = 0;
    int rows = 0;
    int ticked = 0;
};

// Rows' paths in one buffer, for the background pass: path i ends at ends[i].
struct RowPaths {
    std::string paths;
    std::vector<size_t> ends;
};

// Finds made ready for the list away from the UI thread (on the scan's worker): their paths'
// groups, their counts and a copy of their paths for the background pass. Listing 100,000 of
// them then costs the UI thread a few moves and merges rather than work per row.
class PreparedRows {
public:
    PreparedRows() = default;
    explicit PreparedRows(std::vector<Hit> hits);
    // Moved, never copied: the rows point into their own groups, and a move keeps the groups'
    // nodes where they are.
    PreparedRows(PreparedRows&&) = default;
    PreparedRows& operator=(PreparedRows&&) = default;
    PreparedRows(const PreparedRows&) = delete;
    PreparedRows& operator=(const PreparedRows&) = delete;

    size_t size() const { return hits_.size(); }
    bool empty() const { return hits_.empty(); }
    const std::vector<Hit>& hits() const { return hits_; }

private:
    friend class HitsModel;

    std::vector<Hit> hits_;
    std::vector<uint64_t> keys_;        // per row: the key of its path in groups_
    std::vector<PathGroup*> groupOf_;   // per row: its group in groups_
    std::unordered_map<uint64_t, PathGroup> groups_;
    std::shared_ptr<const RowPaths> paths_;
    int64_t ticked_ = 0;
    int64_t bytes_ = 0;
    int64_t tickedBytes_ = 0;  // each ticked group's size once
};

// The key a path is grouped by: a 64-bit hash, so the groups hold no copy of the paths. Two
// paths of one hash would share their bytes in the totals line, nothing else.
uint64_t pathKey(const std::string& path);

}  // namespace velkin::app
