#include "core/scan/installed_apps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/fs/fsutil.h"
#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/scan/scan_cache.h"
#include "core/unicode.h"

namespace velkin {
namespace {

bool isAppName(std::string_view name)
{
    return name.size() > 4 && equalFold(name.substr(name.size() - 4), ".app");
}

}  // namespace

bool holdsNoApps(std::string_view name)
{
    static constexpr std::string_view kKinds[] = {
        ".framework",   ".bundle", ".plugin",        ".kext",         ".xcodeproj",
        ".xcworkspace", ".lproj",  ".photoslibrary", ".musiclibrary", ".xcarchive"};
    if (name.starts_with(".") || name == "node_modules" || name == "__pycache__") {
        return true;
    }
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](std::string_view k) {
        return name.size() > k.size() && equalFold(name.substr(name.size() - k.size()), k);
    });
}

namespace {

// Where a link named "*.app" leads, when that is a folder named "*.app".
std::string linkedBundle(const std::string& link)
{
    const std::string out = resolvedPath(link);
    if (out.empty()) {
        return {};
    }
    const auto st = sysfs::lstat(out);
    return st && S_ISDIR(st->st_mode) && isAppName(baseName(out)) ? out : std::string();
}

// Why `dir`, which listed nothing, cannot be listed; no error when it is empty or not there.
Error listError(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (d != nullptr) {
        ::closedir(d);
        return {};
    }
    const int code = errno;
    return code == ENOENT || code == ENOTDIR ? Error() : Error::fromErrno(code, "list", dir);
}

}  // namespace

void InstalledApps::addFolder(const std::string& folder, size_t levels)
{
    if (folder.empty() || !folders_.insert(folder).second) {
        return;
    }
    size_t subfolders = 0;
    const auto entries = listEntries(folder, bounds_.entriesPerFolder);
    if (entries.size() >= bounds_.entriesPerFolder) {
        // listEntries stops at the bound: more may be there.
        reached("at least " + std::to_string(bounds_.entriesPerFolder) + " entries in " + folder);
    }
    if (entries.empty() && !unreadable_ && !sysfs::hasNul(folder)) {
        unreadable_ = listError(folder);
    }
    for (const DirEntry& e : entries) {
        addEntry(folder, e, levels, levels > 2, subfolders);
    }
}

void InstalledApps::reached(std::string where)
{
    if (!incomplete_) {
        boundReached_ = std::move(where);
    }
    incomplete_ = true;
}

void InstalledApps::addEntry(const std::string& folder, const DirEntry& e, size_t levelsLeft,
                             bool deep, size_t& subfolders)
{
    const std::string path = joinPath(folder, e.name);
    if (isAppName(e.name)) {
        if (e.isDir) {
            addBundle(path);
        } else if (!e.isFile) {
            if (const std::string real = linkedBundle(path); !real.empty()) {
                addBundle(real);
            }
        }
        return;
    }
    if (!e.isDir || (deep && holdsNoApps(e.name))) {
        return;
    }
    if (levelsLeft <= 1) {
        if (deep) {
            reached("folders deeper than the index looks in " + folder);
        }
        return;
    }
    if (subfolders++ >= bounds_.subfolders) {
        reached("more than " + std::to_string(bounds_.subfolders) + " folders in " + folder);
        return;
    }
    const auto inner = listEntries(path, bounds_.entriesPerFolder);
    if (inner.size() >= bounds_.entriesPerFolder) {
        reached("at least " + std::to_string(bounds_.entriesPerFolder) + " entries in " + path);
    }
    if (inner.empty() && !unreadable_) {
        unreadable_ = listError(path);
    }
    for (const DirEntry& i : inner) {
        addEntry(path, i, levelsLeft - 1, deep, subfolders);
    }
}

void InstalledApps::addBundle(const std::string& path)
{
    const auto st = sysfs::lstat(path);
    if (!st || !S_ISDIR(st->st_mode) || bundles_.contains({st->st_dev, st->st_ino})) {
        return;
    }
    if (apps_.size() >= bounds_.apps) {
        reached("more than " + std::to_string(bounds_.apps) + " apps");
        return;
    }
    bundles_.insert({st->st_dev, st->st_ino});
    const auto& known = identities_.emplace_back(
        cache_ ? cache_->installedIdentity(path, &*st)
               : std::make_shared<const IndexedIdentity>(
                     readAppIdentity(path, SignatureTrust::ClaimsOnly)));
    apps_.emplace_back(App{path, st->st_dev, st->st_ino, known->identity});
}

void InstalledApps::file() const
{
    const std::lock_guard lock(*filing_);
    for (; filed_ < apps_.size(); ++filed_) {
        const size_t index = filed_;
        const auto file = [index](std::vector<size_t>& list) {
            if (list.empty() || list.back() != index) {
                list.push_back(index);
            }
        };
        for (const std::string& anchor : matcher(index).anchors()) {
            file(byAnchor_[anchor]);
        }
        const AppIdentity& identity = apps_[index].identity;
        for (const IdentityPart& p : identity.parts) {
            if (p.kind != IdentityKind::Name && p.kind != IdentityKind::ProcessName) {
                file(byDeclared_[nameKey(p.value)]);
            }
        }
        if (const std::string word = vendorWord(identity.meta.BundleID); !word.empty()) {
            file(byVendorWord_[word]);
        }
    }
}

std::optional<InstalledApps::Rival> InstalledApps::rival(const std::string& key, const Claim& mine,
                                                         dev_t selfDev, ino_t selfIno) const
{
    file();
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
            Claim c = matcher(i).claimKey(key);
            // A group an app declares outside its team and vendor proves nothing about it.
            if (c.part && c.part->kind == IdentityKind::AppGroup && !c.part->trusted) {
                continue;
            }
            if (c && c.strength() >= mine.strength() &&
                (!best || c.strength() > best->claim.strength())) {
                best = Rival{&apps_[i], std::move(c)};
            }
        }
    }
    return best;
}

const InstalledApps::App* InstalledApps::firstOther(const Index& index, const std::string& key,
                                                    dev_t selfDev, ino_t selfIno,
                                                    const std::function<bool(size_t)>& only) const
{
    file();
    const auto it = index.find(key);
    if (it == index.end()) {
        return nullptr;
    }
    for (const size_t i : it->second) {
        if (!isSelf(apps_[i], selfDev, selfIno) && (!only || only(i))) {
            return &apps_[i];
        }
    }
    return nullptr;
}

const InstalledApps::App* InstalledApps::sharesName(const std::string& key, dev_t selfDev,
                                                    ino_t selfIno) const
{
    return firstOther(byAnchor_, key, selfDev, selfIno,
                      [&](size_t i) { return matcher(i).hasNameKey(key); });
}

const InstalledApps::App* InstalledApps::declares(const std::string& key, dev_t selfDev,
                                                  ino_t selfIno,
                                                  const std::function<bool(const App&)>& only) const
{
    return firstOther(byDeclared_, key, selfDev, selfIno,
                      [&](size_t i) { return !only || only(apps_[i]); });
}

const InstalledApps::App* InstalledApps::hasVendorWord(const std::string& word, dev_t selfDev,
                                                       ino_t selfIno) const
{
    return firstOther(byVendorWord_, word, selfDev, selfIno, {});
}

}  // namespace velkin
