#include "core/scan/orphan_owners.h"

#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/never_orphan.h"
#include "core/unicode.h"

namespace velkin {

OrphanOwners::OrphanOwners(const ScanRoots& roots) : installed_(roots.indexBounds)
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

std::string OrphanOwners::owner(std::string_view identifier) const
{
    if (std::string why = neverOrphanReason(identifier); !why.empty()) {
        return why;
    }
    const std::string key = nameKey(identifier);
    if (std::string by = ownerOfKey(key); !by.empty()) {
        return by;
    }
    if (const std::string_view inner = identifierInGroup(key); inner.size() != key.size()) {
        return ownerOfKey(std::string(inner));
    }
    return {};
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
