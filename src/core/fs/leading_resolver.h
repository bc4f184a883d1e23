#pragma once

#include <string>
#include <unordered_map>

namespace velkin {

// resolvedLeading for many paths that share folders: each folder along them is looked at once
// (one lstat, and realpath only where a link is), however many paths pass through it and
// whether or not the rest of a path exists. What it learns is kept for the resolver's life, so
// a resolver serves one pass over paths (a drop), not a long-lived cache.
class LeadingResolver {
public:
    // As resolvedLeading(path) for an absolute, cleaned `path`; anything else goes to it.
    std::string resolve(const std::string& path);

private:
    struct Known {
        std::string real;
        bool exists = false;  // false: nothing below it needs looking at
    };
    std::unordered_map<std::string, Known> known_;  // by the path as written
};

}  // namespace velkin
