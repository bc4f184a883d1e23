#pragma once

// The mover for bare paths, unrecorded, as most of the mover's tests call it: the paths left
// where they are, in input order (failedPerm, and the items of declined and notMoved too, so
// that no test takes them for moved), or the error that ended the run.

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/trash/trash.h"

namespace velkin {

inline std::expected<std::vector<std::string>, Error> moveToTrash(
    const std::vector<std::string>& paths, const FolderAccessRequest& requestAccess)
{
    std::vector<MoveItem> items;
    items.reserve(paths.size());
    for (const std::string& p : paths) {
        items.push_back(MoveItem{.path = p});
    }
    MoveOptions options;
    options.requestAccess = requestAccess;
    const MoveOutcome outcome = moveToTrash(items, options);
    if (outcome.ended) {
        return std::unexpected(outcome.ended);
    }
    std::unordered_map<std::string, int> left;
    for (const std::string& p : outcome.failedPerm) {
        ++left[p];
    }
    for (const std::string& p : outcome.declined) {
        ++left[p];
    }
    for (const MoveOutcome::NotMoved& n : outcome.notMoved) {
        ++left[n.path];
    }
    std::vector<std::string> stayed;
    for (const std::string& p : paths) {
        if (auto it = left.find(p); it != left.end() && it->second > 0) {
            --it->second;
            stayed.push_back(p);
        }
    }
    return stayed;
}

}  // namespace velkin
