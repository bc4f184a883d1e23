#include "core/scan/trashed_apps.h"

#include <algorithm>
#include <map>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/scan/appmeta.h"
#include "core/scan/installed_apps.h"
#include "core/scan/orphan_owners.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// A Trash holds what its user threw away, often thousands of files; the bound keeps one filled
// on purpose from holding the search up.
constexpr size_t kMaxTrashEntries = 16384;

bool isAppBundleName(const std::string& name)
{
    return name.size() > 4 && equalFold(std::string_view(name).substr(name.size() - 4), ".app");
}

}  // namespace

std::vector<TrashedApp> trashedApps(const std::vector<std::string>& trashes, const ScanRoots& roots)
{
    std::vector<TrashedApp> out;
    for (const std::string& trash : trashes) {
        std::vector<DirEntry> entries = listEntries(trash, kMaxTrashEntries);
        std::sort(entries.begin(), entries.end(),
                  [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
        for (const DirEntry& e : entries) {
            // A link in the Trash is no app the user threw away.
            if (!e.isDir || !isAppBundleName(e.name)) {
                continue;
            }
            const std::string path = joinPath(trash, e.name);
            const auto meta = readAppMeta(path);
            out.push_back({path, meta ? meta->BundleID : std::string(), {}});
        }
    }
    if (out.empty()) {
        return out;
    }
    InstalledApps installed(roots.indexBounds, roots.cache.get());
    for (const std::string& folder : roots.applications) {
        if (folder.starts_with("~/")) {
            if (!roots.home.empty()) {
                installed.addFolder(joinPath(roots.home, folder.substr(2)), kOrphanIndexLevels);
            }
        } else if (folder.starts_with("/")) {
            installed.addFolder(cleanPath(folder), kOrphanIndexLevels);
        }
    }
    std::map<std::string, std::string> byIdentifier;  // nameKey → the first copy's path
    for (const InstalledApps::App& app : installed.apps()) {
        if (!app.identity.meta.BundleID.empty()) {
            byIdentifier.emplace(nameKey(app.identity.meta.BundleID), app.path);
        }
    }
    for (TrashedApp& app : out) {
        if (app.identifier.empty()) {
            continue;
        }
        if (const auto it = byIdentifier.find(nameKey(app.identifier));
            it != byIdentifier.end() && cleanPath(it->second) != cleanPath(app.path)) {
            app.copyInstalled = it->second;
        }
    }
    return out;
}

std::vector<std::string> trashedPaths(const std::vector<TrashedApp>& apps)
{
    std::vector<std::string> paths;
    for (const TrashedApp& a : apps) {
        paths.push_back(a.path);
    }
    return paths;
}

Error scanTrashed(const std::vector<DroppedApp>& dropped, const std::vector<TrashedApp>& apps,
                  const DropOptions& options, const DropControl& control)
{
    std::map<std::string, std::string> copies;  // the bundle's path → its installed copy
    for (const TrashedApp& a : apps) {
        if (!a.copyInstalled.empty()) {
            copies.emplace(cleanPath(a.path), a.copyInstalled);
        }
    }
    DropControl inner = control;
    inner.done = [&](size_t i, DropResult result) {
        // The bundle is in the Trash already: what it left is the list, not itself, which a
        // move would only rename within the Trash.
        if (result.finds) {
            std::erase_if(*result.finds, [&](const Hit& h) {
                return h.Kind == FindKind::App && cleanPath(h.Path) == dropped[i].path;
            });
        }
        const auto copy = copies.find(dropped[i].path);
        if (result.finds && copy != copies.end()) {
            constexpr std::string_view kUnticked = "; unticked";
            for (Hit& h : *result.finds) {
                std::string why = h.Reason;
                if (why.ends_with(kUnticked)) {
                    why.resize(why.size() - kUnticked.size());
                }
                h.Reason =
                    why + "; another copy is installed: " + copy->second + std::string(kUnticked);
                h.Selected = false;
            }
        }
        if (control.done) {
            control.done(i, std::move(result));
        }
    };
    return scanDrop(dropped, options, inner);
}

}  // namespace velkin
