/*
 * Turns a vector of finds into per-path groups, running totals and one joined path buffer in a
 * single pass, after a first pass that only sizes the buffer.
 */
#include "app/results/prepared_rows.h"

#include <functional>
#include <string_view>

namespace velkin::app {

uint64_t pathKey(const std::string& path)
{
    return std::hash<std::string_view>{}(path);
}

PreparedRows::PreparedRows(std::vector<Hit> hits) : hits_(std::move(hits))
{
    auto paths = std::make_shared<RowPaths>();
    size_t bytes = 0;
    for (const Hit& hit : hits_) {
        bytes += hit.Path.size();
    }
    paths->paths.reserve(bytes);
    paths->ends.reserve(hits_.size());
    keys_.reserve(hits_.size());
    groupOf_.reserve(hits_.size());
    groups_.reserve(hits_.size());
    for (const Hit& hit : hits_) {
        const uint64_t key = pathKey(hit.Path);
        PathGroup& group = groups_.try_emplace(key, PathGroup{hit.SizeBytes, 0, 0}).first->second;
        ++group.rows;
        bytes_ += hit.SizeBytes;
        if (hit.Selected) {
            ++ticked_;
            // Two ticked rows of one 5-byte path add 10 to bytes_ but only 5 to tickedBytes_.
            if (group.ticked++ == 0) {
                tickedBytes_ += group.sizeBytes;
            }
        }
        keys_.push_back(key);
        // Pointers to unordered_map elements survive rehashing, so this one stays valid while
        // later paths are inserted.
        groupOf_.push_back(&group);
        paths->paths += hit.Path;
        paths->ends.push_back(paths->paths.size());
    }
    paths_ = std::move(paths);
}

}  // namespace velkin::app
