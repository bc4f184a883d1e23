#include "core/scan/orphan_owners.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/never_orphan.h"
#include "core/scan/ownership.h"
#include "core/scan/scan_cache.h"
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

// Whether `fresh`, just listed, holds what `kept` was made of: the same folders looked in with
// the same bounds, and in them the same bundles (path, device and inode) in the same order, each
// with the very identity the cache gave `kept`, which it gives again only while every file and
// folder it was read from is unchanged.
bool sameApps(const OrphanIndex& fresh, const OrphanIndex& kept)
{
    const IndexBounds& a = fresh.bounds;
    const IndexBounds& b = kept.bounds;
    const auto& x = fresh.installed.apps();
    const auto& y = kept.installed.apps();
    if (fresh.folders != kept.folders || a.entriesPerFolder != b.entriesPerFolder ||
        a.subfolders != b.subfolders || a.apps != b.apps || x.size() != y.size() ||
        kept.installed.incomplete() || kept.installed.unreadable()) {
        return false;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].path != y[i].path || x[i].dev != y[i].dev || x[i].ino != y[i].ino ||
            &x[i].identity != &y[i].identity) {
            return false;
        }
    }
    return true;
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

OrphanOwners::OrphanOwners(const ScanRoots& roots, KnownApps known) : known_(std::move(known))
{
    const auto index = std::make_shared<OrphanIndex>(roots.indexBounds, roots.cache.get());
    index_ = index;
    InstalledApps& installed = index->installed;
    for (const std::string& folder : roots.applications) {
        if (folder.starts_with("~/")) {
            if (!roots.home.empty()) {
                index->folders.push_back(joinPath(roots.home, folder.substr(2)));
            }
        } else if (folder.starts_with("/")) {
            index->folders.push_back(cleanPath(folder));
        }
    }
    for (const std::string& folder : index->folders) {
        installed.addFolder(folder, kOrphanIndexLevels);
    }
    if (installed.unreadable()) {
        undecided_ = installed.unreadable().wrap("not every installed app could be looked at");
        return;
    }
    if (installed.incomplete()) {
        undecided_ = Error::make("the installed apps are more than the index looks at");
        return;
    }
    for (const InstalledApps::App& app : installed.apps()) {
        // An app whose identity could not be read might own anything.
        if (app.identity.meta.BundleID.empty()) {
            const auto info = sysfs::readFile(joinPath(app.path, "Contents/Info.plist"),
                                              kMaxPlistBytes);
            if (!info && !info.error().isNotFound()) {
                undecided_ = info.error().wrap("not every installed app could be looked at");
                return;
            }
        }
    }
    if (roots.cache) {
        if (auto kept = roots.cache->orphanIndex(); kept && sameApps(*index, *kept)) {
            index_ = std::move(kept);
            return;
        }
    }
    for (const InstalledApps::App& app : installed.apps()) {
        for (const IdentityPart& p : app.identity.parts) {
            if (p.kind != IdentityKind::Name && p.kind != IdentityKind::ProcessName) {
                const std::string key = nameKey(p.value);
                index->declared.emplace(key, OrphanIndex::Declared{&app, p.value});
                for (std::string& stem : lineageStems(key)) {
                    index->stems.emplace(std::move(stem), OrphanIndex::Declared{&app, p.value});
                }
            }
        }
        const std::string id = nameKey(app.identity.meta.BundleID);
        if (std::string v = vendorKey(id); !v.empty() && v != "com.apple") {
            index->vendors.emplace(std::move(v), &app);
        }
        if (!app.identity.teamIdentifier.empty()) {
            index->vendors.emplace(nameKey(app.identity.teamIdentifier), &app);
        }
    }
    if (roots.cache) {
        roots.cache->keepOrphanIndex(index);
    }
}

std::string OrphanOwners::vendorInstalled(std::string_view identifier) const
{
    const std::string key = nameKey(identifier);
    const std::string inner(identifierInGroup(key));
    for (const std::string& v : {vendorKey(inner), teamKey(key)}) {
        const auto it = v.empty() ? index_->vendors.end() : index_->vendors.find(v);
        if (it == index_->vendors.end()) {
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
    if (std::string by = indexOwner(key); !by.empty()) {
        return by;
    }
    const std::string_view inner = identifierInGroup(key);
    if (!known_) {
        return std::string();
    }
    // Asked as the disk spells it, where case folding kept the length.
    const std::string_view asked = key.size() == identifier.size()
                                       ? identifier.substr(identifier.size() - inner.size())
                                       : inner;
    return knownOwner(asked);
}

std::string OrphanOwners::indexOwner(const std::string& key) const
{
    // A few Library folders' worth of names; past it the answers start over.
    constexpr size_t kMaxSaid = 1 << 16;
    {
        const std::lock_guard lock(index_->mutex);
        if (const auto it = index_->said.find(key); it != index_->said.end()) {
            return it->second;
        }
    }
    std::string by = neverOrphanReasonOfKey(key);
    if (by.empty()) {
        by = ownerOfKey(key);
    }
    if (const std::string_view inner = identifierInGroup(key);
        by.empty() && inner.size() != key.size()) {
        by = ownerOfKey(std::string(inner));
    }
    const std::lock_guard lock(index_->mutex);
    if (index_->said.size() >= kMaxSaid) {
        index_->said.clear();
    }
    index_->said.emplace(key, by);
    return by;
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
    const auto said = [](const std::pair<const std::string, OrphanIndex::Declared>& d) {
        return d.second.app->path + " declares " + d.second.value;
    };
    // Equal, or an installed identity that extends this one at ".".
    if (auto it = index_->declared.lower_bound(key);
        it != index_->declared.end() &&
        (it->first == key || (it->first.starts_with(key) && it->first[key.size()] == '.'))) {
        return said(*it);
    }
    // One that this identifier extends at ".".
    for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1)) {
        const std::string_view prefix = std::string_view(key).substr(0, dot);
        if (auto it = index_->declared.find(prefix); it != index_->declared.end()) {
            return said(*it);
        }
    }
    // A sibling in version or edition, of the identifier or of one it extends.
    for (const std::string& stem : lineageStems(key)) {
        if (const auto it = index_->stems.find(stem); it != index_->stems.end()) {
            return it->second.app->path + " declares " + it->second.value +
                   ", the same but for a version or edition";
        }
    }
    // The judge's claims by identifier (one followed by a file kind's extension, or "-").
    if (const InstalledApps::App* app = identifierClaimant(index_->installed, key)) {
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
