#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "core/scan/installed_apps.h"
#include "core/scan/known_apps.h"
#include "core/scan/scanner.h"

namespace velkin {

// The installed apps and what an OrphanOwners looks up in them, kept in ScanRoots::cache from one
// scan to the next while the same folders hold the same bundles with the same identities.
struct OrphanIndex {
    OrphanIndex(IndexBounds bounds, ScanCache* cache) : installed(bounds, cache), bounds(bounds) {}
    OrphanIndex(const OrphanIndex&) = delete;
    OrphanIndex& operator=(const OrphanIndex&) = delete;

    InstalledApps installed;
    IndexBounds bounds;
    std::vector<std::string> folders;  // as given to installed, in order
    struct Declared {
        const InstalledApps::App* app;
        std::string value;  // as the app writes it
    };
    std::map<std::string, Declared, std::less<>> declared;  // by nameKey; the first to declare it
    // Each declared value and the values it extends at ".", from three elements on, by their
    // stemKey.
    std::map<std::string, Declared> stems;
    std::map<std::string, const InstalledApps::App*> vendors;  // by vendor key or team key
    // What the index says of each identifier key asked so far (before the system's known
    // copies are asked), for the scans that share it.
    mutable std::mutex mutex;
    mutable std::unordered_map<std::string, std::string> said;
};

// Whose an entry named for an identifier is, when no app was dropped: every identity the
// installed apps declare (their identifiers and embedded bundles', helper and launchd labels,
// application groups), from the Applications folders of `roots`; and the copies `known` tells
// of an identifier, on other disks too.
class OrphanOwners {
public:
    explicit OrphanOwners(const ScanRoots& roots, KnownApps known = {});

    // Why nothing can be called nobody's: a folder of the index could not be read, an app's
    // Info.plist could not be read, or a bound of the index was reached. No error when the
    // index is whole.
    const Error& undecided() const { return undecided_; }

    // Why an entry named for `identifier` is not a leftover: Apple's or a shared framework's
    // data, or an installed app declares the identifier, one it extends at "." or one that
    // extends it, or `known` tells of a copy of an app with the identifier or one it extends
    // (a copy in a Trash does not count). Group containers' "group." and "<teamid>." are looked
    // through. Empty when no installed app owns it; an error when `known` could not be asked or
    // tells of a copy on a volume that is not mounted.
    // The lineage counts too: an identifier that differs from an installed one only in a
    // version or edition suffix of an element (Tower and Tower3, Foo and Foo-beta) is that app's.
    std::expected<std::string, Error> owner(std::string_view identifier) const;

    // For an entry no installed app owns: "Fournova's Tower is installed" when an installed
    // app has the identifier's vendor (its first two elements, or the team before a team's
    // name), so that the entry may be that app's; else empty.
    std::string vendorInstalled(std::string_view identifier) const;

private:
    std::string indexOwner(const std::string& key) const;
    std::string ownerOfKey(const std::string& key) const;
    std::expected<std::string, Error> knownOwner(std::string_view identifier) const;

    std::shared_ptr<const OrphanIndex> index_;
    Error undecided_;
    KnownApps known_;
    // What `known` answered, by the identifier asked.
    mutable std::map<std::string, std::expected<std::vector<KnownCopy>, Error>> asked_;
};

// An identifier key with its last element's version and edition suffixes taken off
// ("com.fournova.tower3" → "com.fournova.tower", "com.acme.foo-beta2" → "com.acme.foo"); the
// key itself when it has fewer than three elements or nothing would be left of the element.
std::string stemKey(std::string_view key);

// How many folder levels the orphan scan's index looks down each folder of installed apps.
inline constexpr size_t kOrphanIndexLevels = 12;

// Where an orphan scan looks for installed apps unless told: the drop scan's two folders, the
// system's own apps, and the folders people run apps from (Downloads, the Desktop,
// /Users/Shared).
ScanRoots defaultOrphanRoots();

}  // namespace velkin
