#include "core/scan/installed_apps.h"

#include <algorithm>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// /Applications holds a few hundred entries, a folder of downloads a few thousand; beyond that
// an index would cost more than the scan it serves.
constexpr size_t kMaxEntriesPerFolder = 4096;
constexpr size_t kMaxSubfolders = 512;
constexpr size_t kMaxApps = 8192;

bool isAppName(std::string_view name)
{
    return name.size() > 4 && equalFold(name.substr(name.size() - 4), ".app");
}

}  // namespace

void InstalledApps::addFolder(const std::string& folder)
{
    if (folder.empty() || !folders_.insert(folder).second) {
        return;
    }
    size_t subfolders = 0;
    for (const DirEntry& e : listEntries(folder, kMaxEntriesPerFolder)) {
        if (!e.isDir) {
            continue;
        }
        const std::string path = joinPath(folder, e.name);
        if (isAppName(e.name)) {
            addBundle(path);
        } else if (subfolders++ < kMaxSubfolders) {
            for (const DirEntry& inner : listEntries(path, kMaxEntriesPerFolder)) {
                if (inner.isDir && isAppName(inner.name)) {
                    addBundle(joinPath(path, inner.name));
                }
            }
        }
    }
}

void InstalledApps::addBundle(const std::string& path)
{
    if (apps_.size() >= kMaxApps) {
        return;
    }
    const auto st = sysfs::lstat(path);
    if (!st || !S_ISDIR(st->st_mode) || !bundles_.insert({st->st_dev, st->st_ino}).second) {
        return;
    }
    App& app = apps_.emplace_back(
        App{path, st->st_dev, st->st_ino, readAppIdentity(path, IdentityDepth::InfoOnly), {}});
    const IdentityMatcher& m = matchers_.emplace_back(app.identity);
    const size_t index = apps_.size() - 1;
    for (const std::string& anchor : m.anchors()) {
        std::vector<size_t>& list = byAnchor_[anchor];
        if (list.empty() || list.back() != index) {
            list.push_back(index);
        }
    }
    if (!app.identity.meta.BundleID.empty()) {
        byVendor_[identifierVendor(app.identity.meta.BundleID)].push_back(index);
    }
}

std::optional<InstalledApps::Rival> InstalledApps::rival(const std::string& key, const Claim& mine,
                                                         dev_t selfDev, ino_t selfIno) const
{
    std::optional<Rival> best;
    std::vector<size_t> asked;
    for (const std::string_view prefix : anchorPrefixes(key)) {
        const auto it = byAnchor_.find(std::string(prefix));
        if (it == byAnchor_.end()) {
            continue;
        }
        for (const size_t i : it->second) {
            if (isSelf(apps_[i], selfDev, selfIno) ||
                std::find(asked.begin(), asked.end(), i) != asked.end()) {
                continue;
            }
            asked.push_back(i);
            Claim c = matchers_[i].claimKey(key);
            if (c && c.strength() >= mine.strength() &&
                (!best || c.strength() > best->claim.strength())) {
                best = Rival{&apps_[i], std::move(c)};
            }
        }
    }
    return best;
}

const InstalledApps::App* InstalledApps::sharesName(const std::string& key, dev_t selfDev,
                                                    ino_t selfIno) const
{
    const auto it = byAnchor_.find(key);
    if (it == byAnchor_.end()) {
        return nullptr;
    }
    for (const size_t i : it->second) {
        if (!isSelf(apps_[i], selfDev, selfIno) && matchers_[i].hasNameKey(key)) {
            return &apps_[i];
        }
    }
    return nullptr;
}

const InstalledApps::App* InstalledApps::sharesGroup(const std::string& group,
                                                     const std::string& vendor, dev_t selfDev,
                                                     ino_t selfIno)
{
    const auto it = byVendor_.find(vendor);
    if (it == byVendor_.end()) {
        return nullptr;
    }
    const std::string key = nameKey(group);
    for (const size_t i : it->second) {
        App& app = apps_[i];
        if (isSelf(app, selfDev, selfIno)) {
            continue;
        }
        if (!app.groups) {
            app.groups = readSignedIdentity(app.path, app.identity.executable).appGroups;
        }
        for (const std::string& g : *app.groups) {
            if (nameKey(g) == key) {
                return &app;
            }
        }
    }
    return nullptr;
}

}  // namespace velkin
