#include "core/scan/orphan_owners.h"

#include <optional>
#include <vector>

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/never_orphan.h"
#include "core/unicode.h"

namespace velkin {

OrphanOwners::OrphanOwners(const ScanRoots& roots, KnownApps known)
    : installed_(roots.indexBounds, roots.cache.get()), known_(std::move(known))
{
    for (const std::string& folder : roots.applications) {
        if (folder.starts_with("~/")) {
            if (!roots.home.empty()) {
                installed_.addFolder(joinPath(roots.home, folder.substr(2)));
            }
        } else if (folder.starts_with("/")) {
            installed_.addFolder(cleanPath(folder));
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
                declared_.emplace(nameKey(p.value), Declared{&app, p.value});
            }
        }
    }
}

std::expected<std::string, Error> OrphanOwners::owner(std::string_view identifier) const
{
    if (std::string why = neverOrphanReason(identifier); !why.empty()) {
        return why;
    }
    const std::string key = nameKey(identifier);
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
    const std::string dotted = key + ".";
    if (auto it = declared_.lower_bound(key);
        it != declared_.end() && (it->first == key || it->first.starts_with(dotted))) {
        return said(*it);
    }
    // One that this identifier extends at ".".
    for (size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1)) {
        const std::string prefix = key.substr(0, dot);
        if (auto it = declared_.lower_bound(prefix);
            it != declared_.end() && it->first == prefix) {
            return said(*it);
        }
    }
    return {};
}

ScanRoots defaultOrphanRoots()
{
    ScanRoots roots = defaultScanRoots();
    roots.applications = {"/Applications", "~/Applications", "/System/Applications",
                          "/System/Library/CoreServices"};
    return roots;
}

}  // namespace velkin
