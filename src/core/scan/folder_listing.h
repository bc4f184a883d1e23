#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkin {

// One folder's entries, with the keys (nameKey) they are compared under.
struct Listing {
    std::vector<std::string> names;  // ascending byte order
    std::vector<std::string> keys;   // nameKey of each name
    std::vector<uint32_t> byKey;     // indices in ascending order of their keys

    // Indices of the names whose key is `key`: on macOS's case-insensitive volumes the one
    // entry a status query would find, here every spelling of it.
    std::span<const uint32_t> find(const std::string& key) const;
    // Indices of the names whose key starts with `prefix`, in ascending order of their keys.
    std::span<const uint32_t> withPrefix(const std::string& prefix) const;
    // Indices, ascending and once each, of the names whose key starts with one of `prefixes`:
    // what a walk of the whole listing that judges only such names would judge.
    std::vector<uint32_t> withPrefixes(const std::vector<std::string>& prefixes) const;
};

// The folders a drop looks at, each listed once and kept for the drop. What changes on disk
// meanwhile is not seen again.
class FolderListings {
public:
    // Empty when the folder is missing, no folder, or cannot be read.
    const Listing& of(const std::string& dir);
    // The folders whose listing privacy protection refused (EPERM), in the order met: their
    // empty listings are no word on what they hold.
    const std::vector<std::string>& refused() const { return refused_; }

private:
    std::unordered_map<std::string, Listing> listings_;
    std::vector<std::string> refused_;
};

}  // namespace velkin
