#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error.h"

namespace velkin {

// What the user chose never to see listed again: items by path, apps by bundle identifier.
// Kept in the settings file beside the folder-access bookmarks, which the window and
// velkin-scan both read.
struct Exclusions {
    std::vector<std::string> items;  // absolute, cleaned paths
    std::vector<std::string> apps;   // bundle identifiers, as the user's app spells them

    friend bool operator==(const Exclusions&, const Exclusions&) = default;
};

// A few times more than anyone keeps by hand; beyond it the file is not ours.
inline constexpr std::size_t kSettingsMaxBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxExclusions = 10000;  // items and apps together

// <user config dir>/sandboxfs/settings.json: the bookmark store's folder.
std::expected<std::string, Error> defaultSettingsPath();

// What reading the settings file gave. A file that is missing is empty and no problem; one that
// cannot be taken (not a regular file, too large, not our JSON, over the bounds) is empty too,
// and `problem` says why.
struct SettingsRead {
    Exclusions exclusions;
    Error problem;
    bool missing = false;
};

// Reads `path` bounded: opened without blocking, a regular file only, kSettingsMaxBytes at most,
// nested no deeper than the format, kMaxExclusions entries at most.
SettingsRead readSettings(const std::string& path);

// Replaces the file whole (a temporary file beside it, synced, renamed over it, the folder
// synced), so a crash leaves the old file or the new one. Makes the folder when missing.
Error writeSettings(const std::string& path, const Exclusions& exclusions);

// Reads the file again, lets `change` edit its exclusions and writes them back when they changed;
// a file that exists but cannot be taken is never replaced: its problem is returned. Duplicates
// are dropped; each list stays in the order entries were added.
Error updateSettings(const std::string& path, const std::function<void(Exclusions&)>& change);

// The exclusions as every scan asks them, once per find.
class NeverList {
public:
    NeverList() = default;
    // Each item is compared as its volume compares names (asked once here, of the item or the
    // nearest folder above it that exists); identifiers without regard to case.
    explicit NeverList(const Exclusions& exclusions);

    bool empty() const { return exact_.empty() && folded_.empty() && apps_.empty(); }
    // `path` (absolute, cleaned) is a never-listed item or lies inside one.
    bool excludesPath(std::string_view path) const;
    bool excludesApp(std::string_view identifier) const;

private:
    std::unordered_set<std::string> exact_;
    std::unordered_set<std::string> folded_;  // nameKey of the items on volumes ignoring case
    std::unordered_set<std::string> apps_;    // nameKey of the identifiers
};

}  // namespace velkin
