#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/fs/glob.h"
#include "core/scan/app_identity.h"
#include "core/scan/claim.h"

namespace velkin {

class ScanCache;  // core/scan/scan_cache.h

// How far an index of installed apps looks; far past real machines (a few hundred apps, a
// folder of downloads of some thousand entries). Tests lower them.
struct IndexBounds {
    size_t entriesPerFolder = 65536;
    size_t subfolders = 8192;  // per indexed folder
    size_t apps = 32768;
};

// Folders no app is run from, which a deep walk of installed apps need not look into: hidden
// ones, packages of other kinds, and the trees a developer's downloads are full of.
bool holdsNoApps(std::string_view name);

// An installed app's identity with its matcher, made once and shared by every index that holds
// the app (a ScanCache keeps them from one scan to the next).
struct IndexedIdentity {
    explicit IndexedIdentity(AppIdentity id) : identity(std::move(id)), matcher(identity) {}
    IndexedIdentity(const IndexedIdentity&) = delete;
    IndexedIdentity& operator=(const IndexedIdentity&) = delete;
    const AppIdentity identity;
    const IdentityMatcher matcher;  // refers to `identity`
};

// The applications installed beside the dropped ones, with their whole identities (embedded
// parts, helper and launchd labels, app groups, team), so that a scan can tell which Library
// entries belong to another app too, or more specifically. Built one folder at a time and kept
// for the life of a Scanner.
class InstalledApps {
public:
    struct App {
        std::string path;  // where it was found; for a linked app, where the link leads
        dev_t dev = 0;
        ino_t ino = 0;
        const AppIdentity& identity;  // what it claims; its signature is not checked
    };

    // With `cache`, an identity read before is taken from it while what it was read from is
    // unchanged; the folders are listed anew either way.
    explicit InstalledApps(IndexBounds bounds = {}, ScanCache* cache = nullptr)
        : bounds_(bounds), cache_(cache)
    {
    }

    // Indexes the bundles directly inside `folder` and inside its subfolders down to `levels`
    // folders (2: one level down), unless that folder was indexed before. A link named "*.app"
    // that leads to a bundle counts as the bundle it leads to (apps linked into Applications
    // are installed); links to subfolders are not followed. Past 2 levels, folders no app is run
    // from (hidden ones, frameworks and other packages, node_modules) are not looked into, and
    // a folder left unlooked at the last level is a bound reached.
    void addFolder(const std::string& folder, size_t levels = 2);

    // True once a bound left part of a folder unindexed: what that part would decide is not
    // known.
    bool incomplete() const { return incomplete_; }

    // Which bound was reached first and where ("at least 65536 entries in /Applications"), or
    // empty.
    const std::string& boundReached() const { return boundReached_; }

    // Why a folder of the index could not be listed (permission, I/O), or no error; a folder
    // that is not there is no fault.
    const Error& unreadable() const { return unreadable_; }

    // Another app's claim on `key` (a nameKey) at least as strong as `mine`: the strongest one,
    // or none. The bundle with identity `self` (device and inode) is no other app.
    struct Rival {
        const App* app = nullptr;
        Claim claim;
    };
    std::optional<Rival> rival(const std::string& key, const Claim& mine, dev_t selfDev,
                               ino_t selfIno) const;

    // Another app that has `key` among its names or process names.
    const App* sharesName(const std::string& key, dev_t selfDev, ino_t selfIno) const;

    // Another app that declares `key` (a nameKey) as an identifier of itself or of an embedded
    // part, a helper or launchd label or an application group; with `only`, one it accepts.
    const App* declares(const std::string& key, dev_t selfDev, ino_t selfIno,
                        const std::function<bool(const App&)>& only = {}) const;

    // Another app whose identifier's vendor word ("google" in com.google.Chrome) is `word`, so
    // that a folder so named may hold that app's items.
    const App* hasVendorWord(const std::string& word, dev_t selfDev, ino_t selfIno) const;

    size_t size() const { return apps_.size(); }
    const std::deque<App>& apps() const { return apps_; }

private:
    void addEntry(const std::string& folder, const DirEntry& e, size_t levelsLeft, bool deep,
                  size_t& subfolders);
    void addBundle(const std::string& path);
    void reached(std::string where);
    // Files each app not filed yet under its anchors, declared identities and vendor word, at
    // the first question after it was added: an index that is built and then given up for one
    // kept from before (the orphan scan's) files nothing.
    void file() const;
    using Index = std::unordered_map<std::string, std::vector<size_t>>;
    // The first app filed under `key` in `index` that is not `self` and that `only` accepts.
    const App* firstOther(const Index& index, const std::string& key, dev_t selfDev, ino_t selfIno,
                          const std::function<bool(size_t)>& only) const;
    static bool isSelf(const App& app, dev_t dev, ino_t ino)
    {
        return app.dev == dev && app.ino == ino;
    }

    IndexBounds bounds_;
    ScanCache* cache_;
    bool incomplete_ = false;
    std::string boundReached_;
    Error unreadable_;
    std::deque<App> apps_;  // stable addresses: matchers refer to identities
    std::vector<std::shared_ptr<const IndexedIdentity>> identities_;  // as apps_
    const IdentityMatcher& matcher(size_t i) const { return identities_[i]->matcher; }
    mutable std::unique_ptr<std::mutex> filing_ = std::make_unique<std::mutex>();
    mutable size_t filed_ = 0;  // apps_ filed, from the first
    mutable Index byAnchor_;
    mutable Index byDeclared_;
    mutable Index byVendorWord_;
    std::set<std::string> folders_;
    std::set<std::pair<dev_t, ino_t>> bundles_;
};

}  // namespace velkin
