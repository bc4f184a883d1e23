#include "core/scan/folder_listing.h"

#include <algorithm>

#include "core/fs/glob.h"
#include "core/fs/privacy_access.h"
#include "core/unicode.h"

namespace velkin {

std::span<const uint32_t> Listing::find(const std::string& key) const
{
    const auto less = [this](uint32_t i, const std::string& k) { return keys[i] < k; };
    const auto first = std::lower_bound(byKey.begin(), byKey.end(), key, less);
    auto last = first;
    while (last != byKey.end() && keys[*last] == key) {
        ++last;
    }
    return {first, last};
}

std::span<const uint32_t> Listing::withPrefix(const std::string& prefix) const
{
    const auto less = [this](uint32_t i, const std::string& k) { return keys[i] < k; };
    const auto first = std::lower_bound(byKey.begin(), byKey.end(), prefix, less);
    auto last = first;
    while (last != byKey.end() && keys[*last].starts_with(prefix)) {
        ++last;
    }
    return {first, last};
}

std::vector<uint32_t> Listing::withPrefixes(const std::vector<std::string>& prefixes) const
{
    std::vector<uint32_t> out;
    for (const std::string& p : prefixes) {
        const auto found = withPrefix(p);
        out.insert(out.end(), found.begin(), found.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

const Listing& FolderListings::of(const std::string& dir)
{
    auto [it, added] = listings_.try_emplace(dir);
    Listing& l = it->second;
    if (added) {
        // Refused by privacy protection: nothing listed, and said so (refused()).
        if (listingRefused(dir)) {
            refused_.push_back(dir);
        } else {
            l.names = listNames(dir);
        }
        std::sort(l.names.begin(), l.names.end());
        l.keys.reserve(l.names.size());
        l.byKey.reserve(l.names.size());
        for (uint32_t i = 0; i < l.names.size(); ++i) {
            l.keys.push_back(nameKey(l.names[i]));
            l.byKey.push_back(i);
        }
        // A plain sort of indices: no allocation per entry, however large the folder.
        std::sort(l.byKey.begin(), l.byKey.end(),
                  [&l](uint32_t a, uint32_t b) { return l.keys[a] < l.keys[b]; });
    }
    return l;
}

}  // namespace velkin
