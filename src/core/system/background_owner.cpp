#include <algorithm>

#include "core/fs/paths.h"
#include "core/system/background_items.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// The bundle identifier a record's identifier names: the identifier itself, the part after a
// numeric type prefix ("2.com.example.app"), or the one a code requirement quotes
// (`identifier "com.example.app" and anchor apple generic ...`).
std::vector<std::string_view> identifiersIn(std::string_view id)
{
    std::vector<std::string_view> out = {id};
    const size_t dot = id.find('.');
    if (dot != std::string_view::npos && dot > 0 &&
        std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(dot),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        out.push_back(id.substr(dot + 1));
    }
    for (size_t at = id.find("identifier \""); at != std::string_view::npos;
         at = id.find("identifier \"", at + 1)) {
        const size_t start = at + 12;
        const size_t end = id.find('"', start);
        if (end == std::string_view::npos) {
            break;
        }
        out.push_back(id.substr(start, end - start));
    }
    return out;
}

bool inside(const std::string& path, const std::string& root, bool ignoreCase)
{
    if (path.empty() || root.empty()) {
        return false;
    }
    const std::string p = ignoreCase ? nameKey(path) : path;
    const std::string r = ignoreCase ? nameKey(root) : root;
    return p == r || (p.size() > r.size() && p.starts_with(r) && (r == "/" || p[r.size()] == '/'));
}

}  // namespace

std::vector<BackgroundItem> backgroundItemsOf(const std::vector<BackgroundItem>& items,
                                              const BackgroundOwner& owner)
{
    const auto same = [&](std::string_view a, std::string_view b) {
        return !a.empty() && (owner.ignoreCase ? equalFold(a, b) : a == b);
    };
    const auto ours = [&](std::string_view id) {
        return std::any_of(owner.identifiers.begin(), owner.identifiers.end(),
                           [&](const std::string& o) { return same(id, o); });
    };
    const auto ourPath = [&](const std::string& p) {
        return std::any_of(owner.paths.begin(), owner.paths.end(),
                           [&](const std::string& o) { return inside(p, o, owner.ignoreCase); });
    };
    std::vector<bool> taken(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const BackgroundItem& it = items[i];
        const auto ids = identifiersIn(it.identifier);
        taken[i] = ours(it.bundleIdentifier) ||
                   std::any_of(ids.begin(), ids.end(), ours) ||
                   std::any_of(it.associatedBundleIdentifiers.begin(),
                               it.associatedBundleIdentifiers.end(),
                               [&](const std::string& a) { return ours(a); }) ||
                   (it.path.starts_with('/') && ourPath(it.path)) ||
                   (it.executablePath.starts_with('/') && ourPath(cleanPath(it.executablePath)));
    }
    // Login items and extensions sit inside a record already taken: theirs by their container.
    for (size_t i = 0; i < items.size(); ++i) {
        if (taken[i] || items[i].container.empty()) {
            continue;
        }
        for (size_t j = 0; j < items.size(); ++j) {
            if (taken[j] && same(items[j].identifier, items[i].container)) {
                taken[i] = true;
                break;
            }
        }
    }
    std::vector<BackgroundItem> out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (taken[i]) {
            out.push_back(items[i]);
        }
    }
    return out;
}

}  // namespace velkin
