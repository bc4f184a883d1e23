#pragma once

#include <sys/types.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scan/app_identity.h"
#include "core/scan/claim.h"

namespace velkin {

// The applications installed beside the dropped ones, with what their Info.plists say, so that
// a scan can tell which Library entries belong more specifically to another app. Built lazily,
// one folder at a time, and kept for the life of a Scanner.
class InstalledApps {
public:
    struct App {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        AppIdentity identity;                            // the Info.plist alone
        std::optional<std::vector<std::string>> groups;  // from the signature, read on demand
    };

    // Indexes the bundles directly inside `folder` and inside its subfolders (one level down),
    // unless that folder was indexed before. Links are not followed, neither to bundles nor to
    // subfolders; at most a few thousand entries are looked at per folder, and each bundle's
    // Info.plist is read with a small cap.
    void addFolder(const std::string& folder);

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

    // Another app of the identifier vendor `vendor` (identifierVendor) whose code signature
    // declares the application group `group`. Reads the signatures of that vendor's apps the
    // first time it is asked, and keeps them.
    const App* sharesGroup(const std::string& group, const std::string& vendor, dev_t selfDev,
                           ino_t selfIno);

    size_t size() const { return apps_.size(); }

private:
    void addBundle(const std::string& path);
    bool isSelf(const App& app, dev_t dev, ino_t ino) const
    {
        return app.dev == dev && app.ino == ino;
    }

    std::deque<App> apps_;  // stable addresses: matchers refer to identities
    std::deque<IdentityMatcher> matchers_;
    std::unordered_map<std::string, std::vector<size_t>> byAnchor_;
    std::unordered_map<std::string, std::vector<size_t>> byVendor_;
    std::set<std::string> folders_;
    std::set<std::pair<dev_t, ino_t>> bundles_;
};

}  // namespace velkin
