#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scan/app_identity.h"
#include "core/unicode.h"

namespace velkin {

// How strongly an app lays claim to an entry of a Library folder, judged by the entry's own
// name. Claims of different apps on one name are compared by `strength()`: an identifier beats a
// name, which beats the loose forms; among equals, the longer identity value is the more
// specific (com.google.Chrome.canary over com.google.Chrome).
struct Claim {
    enum Tier { None = 0, Loose = 1, ByName = 2, ByIdentifier = 3 };
    Tier tier = None;
    size_t length = 0;                   // length of the key of the identity value that matched
    const IdentityPart* part = nullptr;  // none for the loose forms
    bool selected = false;               // a find by this claim starts ticked
    std::string reason;                  // without "; unticked", which the scanner adds
    std::string version{};  // the version the entry's name carries after the app's ("2024.3")

    // A claim of this strength and nothing else, to compare others with.
    static Claim of(Tier tier, size_t length)
    {
        Claim c;
        c.tier = tier;
        c.length = length;
        return c;
    }

    explicit operator bool() const { return tier != None; }
    std::pair<int, size_t> strength() const { return {tier, length}; }
};

// The tests by which one app's identity lays claim to entry names. For an identifier,
// helper label or application group: the name equals it, or it is followed by the extension of
// a file kind kept under Library (".plist", ".savedState", ".binarycookies", ".sfl2", ".log"
// and the like); followed by anything else after ".", "-" or "_", the name only extends it and
// starts unticked, except that the app's own identifier followed by "-" or "_" is its own, as
// the name matcher has it, and so is the app's own identifier followed by an updater's or
// helper's suffix (".ShipIt", ".helper", ".agent", ".LaunchAgent", ".Updater", ".crashpad").
// For a name: the name equals it, or it is followed by ".settings", or, for the app's own names,
// by a version ("Sublime Text 3"). A name of a folder many apps share (isSharedFolderName) is
// claimed by nothing.
// Loose forms of the main identity, as the name matcher has them: "com.<vendor>." and the last
// word of the name, and the product part of the identifier. All comparisons are of nameKey.
class IdentityMatcher {
public:
    // Keeps a reference to `identity`, which must outlive the matcher.
    explicit IdentityMatcher(const AppIdentity& identity);

    // The strongest claim on an entry named `name` (its own name, never a path).
    Claim claim(std::string_view name) const { return claimKey(nameKey(name)); }
    Claim claimKey(const std::string& key) const;

    // True when one of the app's names or process names has this key.
    bool hasNameKey(const std::string& key) const;

    // Keys under which an index finds this app: every identifier-like and name key, and the
    // keys of the loose forms; any name the app claims has one of them as a prefix ending where
    // the name ends or at ".", "-" or "_".
    std::vector<std::string> anchors() const;

    const AppIdentity& identity() const { return identity_; }

private:
    struct Key {
        std::string key;
        const IdentityPart* part;
    };
    const AppIdentity& identity_;
    std::vector<Key> identifiers_;  // identifiers, helper labels, application groups
    std::vector<Key> names_;        // names and process names
    std::string mainKey_;           // of the app's own bundle identifier
    std::string vendorPrefix_;      // "com.<vendor>." of the main identifier, or empty
    std::string lastWord_;
    std::string product_;
};

// A version after a name: an optional blank, then digits and dots ("3", " 2024.1").
bool isVersionSuffix(std::string_view s);

// The keys a name is looked up under in an index of anchors: the name itself and each prefix
// that ends before a ".", "-" or "_".
std::vector<std::string_view> anchorPrefixes(std::string_view key);

}  // namespace velkin
