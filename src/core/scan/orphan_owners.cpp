#include "core/scan/orphan_owners.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/never_orphan.h"
#include "core/scan/ownership.h"
#include "core/unicode.h"

namespace velkin {
namespace {

bool hasSuffix(std::string_view s, std::string_view tail)
{
    return s.size() > tail.size() && s.ends_with(tail);
}

bool isSeparator(char c)
{
    return c == '-' || c == '_' || c == ' ';
}

// How many leading elements name an identifier's vendor: two, or three under a code host's
// domain, where the third is the person or project (io.github.alice).
size_t vendorElements(std::string_view key)
{
    static constexpr std::string_view kHosts[] = {
        "io.github.",     "com.github.",      "io.gitlab.",     "com.gitlab.",
        "org.bitbucket.", "net.sourceforge.", "com.googlecode."};
    for (const std::string_view h : kHosts) {
        if (key.size() > h.size() && std::string_view(nameKey(key.substr(0, h.size()))) == h) {
            return 3;
        }
    }
    return 2;
}

// The first `n` elements of `key`, when it has more; else empty.
std::string_view leadingElements(std::string_view key, size_t n)
{
    size_t end = 0;
    for (size_t i = 0; i < n; ++i) {
        end = key.find('.', i == 0 ? 0 : end + 1);
        if (end == std::string_view::npos || end == 0) {
            return {};
        }
    }
    return key.substr(0, end);
}

// The vendor key of an identifier key: its vendor's elements, or empty.
std::string vendorKey(std::string_view key)
{
    return std::string(leadingElements(key, vendorElements(key)));
}

// The team before a team's name ("abcde12345.com.acme.bar"), or empty.
std::string teamKey(std::string_view key)
{
    if (key.size() > 11 && key[10] == '.' && std::all_of(key.begin(), key.begin() + 10, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        })) {
        return std::string(key.substr(0, 10));
    }
    return {};
}

// The key's lineage by stems: the stemKey of the key and of each key it extends at ".", from
// three elements on.
std::vector<std::string> lineageStems(std::string_view key)
{
    std::vector<std::string> out;
    const size_t first = key.find('.');
    if (first == std::string_view::npos) {
        return out;
    }
    const size_t second = key.find('.', first + 1);
    if (second == std::string_view::npos) {
        return out;
    }
    for (size_t dot = key.find('.', second + 1); dot != std::string_view::npos;
         dot = key.find('.', dot + 1)) {
        out.push_back(stemKey(key.substr(0, dot)));
    }
    out.push_back(stemKey(key));
    return out;
}

}  // namespace

std::string stemKey(std::string_view key)
{
    const size_t last = key.rfind('.');
    if (last == std::string_view::npos || key.find('.') == last) {
        return std::string(key);
    }
    std::string_view e = key.substr(last + 1);
    // Editions only after a separator: "satellite" is no "satel" lite.
    static constexpr std::string_view kEditions[] = {
        "beta",     "alpha", "pro", "lite",      "free",   "preview", "nightly",  "canary", "dev",
        "insiders", "ce",    "ee",  "community", "setapp", "mas",     "appstore", "trial"};
    for (bool changed = true; changed;) {
        changed = false;
        while (!e.empty() && ((e.back() >= '0' && e.back() <= '9') || isSeparator(e.back()))) {
            e.remove_suffix(1);
            changed = true;
        }
        for (const std::string_view w : kEditions) {
            if (hasSuffix(e, w) && isSeparator(e[e.size() - w.size() - 1])) {
                e.remove_suffix(w.size());
                changed = true;
            }
        }
    }
    if (e.empty()) {
        return std::string(key);
    }
    return std::string(key.substr(0, last + 1)) + std::string(e);
}

OrphanOwners::OrphanOwners(const ScanRoots& roots, KnownApps known)
    : installed_(roots.indexBounds, roots.cache.get()), known_(std::move(known))
{
    for (const std::string& folder : roots.applications) {
        if (folder.starts_with("~/")) {
            if (!roots.home.empty()) {
                installed_.addFolder(joinPath(roots.home, folder.substr(2)), kOrphanIndexLevels);
            }
        } else if (folder.starts_with("/")) {
            installed_.addFolder(cleanPath(folder), kOrphanIndexLevels);
        }
    }
    if (installed_.unreadable()) {
        undecided_ = installed_.unreadable().wrap("not every installed app could be looked at");
        return;
    }
    if (installed_.incomplete()) {
        undecided_ = Error::make("the installed apps are more than the index looks at");
        return;
    }
    for (const InstalledApps::App& app : installed_.apps()) {
        // An app whose identity could not be read might own anything.
        if (app.identity.meta.BundleID.empty()) {
            const auto info = sysfs::readFile(joinPath(app.path, "Contents/Info.plist"),
                                              kMaxPlistBytes);
            if (!info && !info.error().isNotFound()) {
                undecided_ = info.error().wrap("not every installed app could be looked at");
                return;
            }
        }
        for (const IdentityPart& p : app.identity.parts) {
            if (p.kind != IdentityKind::Name && p.kind != IdentityKind::ProcessName) {
                const std::string key = nameKey(p.value);
                declared_.emplace(key, Declared{&app, p.value});
                for (std::string& stem : lineageStems(key)) {
                    stems_.emplace(std::move(stem), Declared{&app, p.value});
                }
            }
        }
        const std::string id = nameKey(app.identity.meta.BundleID);
        if (std::string v = vendorKey(id); !v.empty() && v != "com.apple") {
            vendors_.emplace(std::move(v), &app);
        }
        if (!app.identity.teamIdentifier.empty()) {
            vendors_.emplace(nameKey(app.identity.teamIdentifier), &app);
        }
    }
}

std::string OrphanOwners::vendorInstalled(std::string_view identifier) const
{
    const std::string key = nameKey(identifier);
    const std::string inner(identifierInGroup(key));
    for (const std::string& v : {vendorKey(inner), teamKey(key)}) {
        const auto it = v.empty() ? vendors_.end() : vendors_.find(v);
        if (it == vendors_.end()) {
            continue;
        }
        const InstalledApps::App& app = *it->second;
        // The vendor as its identifier spells it ("fournova" → "Fournova").
        const std::string& bundleId = app.identity.meta.BundleID;
        const size_t n = vendorElements(bundleId);
        const std::string_view lead = leadingElements(bundleId, n);
        const std::string_view before = leadingElements(bundleId, n - 1);
        std::string vendor = lead.empty() || before.empty()
                                 ? std::string()
                                 : std::string(lead.substr(before.size() + 1));
        if (!vendor.empty() && vendor[0] >= 'a' && vendor[0] <= 'z') {
            vendor[0] = static_cast<char>(vendor[0] - 'a' + 'A');
        }
        const std::string& name =
            app.identity.meta.Name.empty() ? app.identity.base : app.identity.meta.Name;
        // "Kite's Kite" says the vendor twice.
        if (vendor.empty() || nameKey(name).starts_with(nameKey(vendor))) {
            return name + " is installed";
        }
        return vendor + "'s " + name + " is installed";
    }
    return {};
}

std::expected<std::string, Error> OrphanOwners::owner(std::string_view identifier) const
{
    const std::string key = nameKey(identifier);
    if (std::string why = neverOrphanReasonOfKey(key); !why.empty()) {
        return why;
    }
    if (std::string by = ownerOfKey(key); !by.empty()) {
        return by;
    }
    const std::string_view inner = identifierInGroup(key);
    if (inner.size() != key.size()) {
        if (std::string by = ownerOfKey(std::string(inner)); !by.empty()) {
            return by;
        }
    }
    if (!known_) {
        return std::string();
    }
    // Asked as the disk spells it, where case folding kept the length.
    const std::string_view asked = key.size() == identifier.size()
                                       ? identifier.substr(identifier.size() - inner.size())
                                       : inner;
    return knownOwner(asked);
}

std::expected<std::string, Error> OrphanOwners::knownOwner(std::string_view identifier) const
{
    // The identifier and each one it extends at ".", from two elements on: only exact
    // identifiers can be asked.
    std::vector<std::string_view> names;
    if (const size_t first = identifier.find('.'); first != std::string_view::npos) {
        for (size_t dot = identifier.find('.', first + 1); dot != std::string_view::npos;
             dot = identifier.find('.', dot + 1)) {
            names.push_back(identifier.substr(0, dot));
        }
    }
    names.push_back(identifier);
    std::optional<Error> unsure;
    for (const std::string_view name : names) {
        auto it = asked_.find(std::string(name));
        if (it == asked_.end()) {
            it = asked_.emplace(std::string(name), known_(name)).first;
        }
        if (!it->second) {
            unsure = unsure.value_or(it->second.error());
            continue;
        }
        for (const KnownCopy& copy : *it->second) {
            // An app in a Trash was deleted by its user, and goes when the Trash is emptied.
            if (copy.path.find("/.Trash/") != std::string::npos ||
                copy.path.find("/.Trashes/") != std::string::npos) {
                continue;
            }
            if (copy.missingVolume.empty()) {
                return "the system knows a copy of " + std::string(name) + " at " + copy.path;
            }
            unsure = unsure.value_or(Error::make("the system knows a copy of " +
                                                 std::string(name) + " on " +
                                                 copy.missingVolume +
                                                 ", a volume that is not mounted"));
        }
    }
    if (unsure) {
        return std::unexpected(*unsure);
    }
    return std::string();
}

std::string OrphanOwners::ownerOfKey(const std::string& key) const
{
    const auto said = [](const std::pair<const std::string, Declared>& d) {
        return d.second.app->path + " declares " + d.second.value;
    };
    // Equal, or an installed identity that extends this one at ".".
    if (auto it = declared_.lower_bound(key);
        it != declared_.end() &&
        (it->first == key || (it->first.starts_with(key) && it->first[key.size()] == '.'))) {
        return said(*it);
    }
    // One that this identifier extends at ".".
    for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1)) {
        const std::string_view prefix = std::string_view(key).substr(0, dot);
        if (auto it = declared_.find(prefix); it != declared_.end()) {
            return said(*it);
        }
    }
    // A sibling in version or edition, of the identifier or of one it extends.
    for (const std::string& stem : lineageStems(key)) {
        if (const auto it = stems_.find(stem); it != stems_.end()) {
            return it->second.app->path + " declares " + it->second.value +
                   ", the same but for a version or edition";
        }
    }
    // The judge's claims by identifier (one followed by a file kind's extension, or "-").
    if (const InstalledApps::App* app = identifierClaimant(installed_, key)) {
        return app->path + " lays claim to " + key + " by its identifier";
    }
    return {};
}

ScanRoots defaultOrphanRoots()
{
    ScanRoots roots = defaultScanRoots();
    roots.applications = {
        "/Applications", "~/Applications", "/System/Applications", "/System/Library/CoreServices",
        "~/Downloads",   "~/Desktop",      "/Users/Shared"};
    return roots;
}

}  // namespace velkin
