#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/library/layout.h"
#include "core/scan/app_identity.h"
#include "core/scan/claim.h"
#include "core/scan/installed_apps.h"

namespace velkin {

struct InstallerFind;  // core/receipts/installer_find.h
class FolderListings;  // core/scan/folder_listing.h

// What says an entry is the app's, which decides what else the judge weighs.
enum class ClaimBasis {
    Entry,      // the entry's own name: an identifier, a label, a name (Claim::tier says which)
    Name,       // a file a logger or crash reporter names after the app's or a process's name
    Installer,  // the app's installer package or Homebrew cask lists it
    Program,    // it starts or names a program inside the bundle
    // The entry is named by a bundle identifier without a dot (texstudio), which no index
    // anchors: whose it is is asked of every installed app's identifier and names. The key is
    // the identifier's.
    BareIdentifier,
    // A crash report or help book named after a name of the app: never by a name another
    // installed app (not a copy of this one), a system process or a generic runtime has. The
    // key is the name's.
    ReportName,
};

// The one place that decides whose an entry is for one bundle's scan: listed or left out, and
// whether it starts ticked, with the reason added to the claim's. Asked by every rule.
class OwnershipJudge {
public:
    // `installed` must hold the apps beside the bundle already; `gap` is why not all of them
    // could be looked at, or no error. Keeps references to `installed` and `identity`.
    // `protect` lays the list of what is never a find (isProtectedPath).
    OwnershipJudge(const InstalledApps& installed, const AppIdentity& identity, dev_t dev,
                   ino_t ino, Error gap, ProtectedRoots protect = {});

    // False when `path` (cleaned, absolute) is on the protected list: never a find, whoever
    // names it. `namedExactly`: a cask names this very entry, without a pattern.
    bool mayList(std::string_view path, bool namedExactly = false) const;

    // False when the entry is another installed app's (its claim on `key` is stronger): left
    // out. Otherwise listed, `claim` left unticked with the reason where it is undecided (an
    // incomplete index), declared by another app too, used by another copy of this app, or
    // shared with another app as strongly.
    bool judge(const std::string& key, Claim& claim, ClaimBasis basis = ClaimBasis::Entry) const;

    // The same for what an installer's own record names: false when it is on the protected
    // list. What a cask's pattern matched is ticked only when its name carries the app's
    // identity (an identifier or name the app claims, or its team); else it is listed
    // unticked, as the cask's zap list names it.
    bool judge(InstallerFind& find) const;

    // Another installed app whose identifier is `key`, or empty.
    std::string appWithIdentifier(const std::string& key) const;

    // A folder named for the vendor of another installed app ("Google", "JetBrains"), which
    // may hold that app's items: a name never claims it whole.
    bool isVendorFolder(const std::string& key) const;

    // For an entry a name claims: false when it is named for another vendor's installed app
    // (the folder is that vendor's). Named for the app's own vendor while a rival of that
    // vendor is installed ("Docker" beside Docker Extension), it is listed, unticked.
    bool judgeVendorName(const std::string& key, Claim& claim) const;

    // Another installed app is named like the folder `key`, blanks or not ("IntelliJ IDEA
    // 2024.3").
    bool siblingOwns(const std::string& key) const;

    // The listings of the scan, whose folders privacy protection refused (FolderListings::
    // refused) leave undecided what lies beside them in one of `libraries` (cleaned, the
    // user's and the machine's); `listings` must outlive the judge's use.
    void heed(const FolderListings& listings, std::vector<std::string> libraries)
    {
        listings_ = &listings;
        libraries_ = std::move(libraries);
    }

    // A folder refused so far that may hold more of what `path` (cleaned) is: `path` lies in
    // it, or in the same Library (of those heed() was given). Empty when none.
    // A ticked find there starts unticked: what the folder hides may say it is another's.
    std::string refusedNear(std::string_view path) const;

    const Error& gap() const { return gap_; }
    // Another installed copy of this very app, or empty.
    const std::string& copyOf() const { return copyOf_; }

private:
    void findDeclaredElsewhere();
    // Another installed app, not a copy of this one, with `key` among its names, process names
    // or help books.
    const InstalledApps::App* otherNamed(const std::string& key) const;

    const InstalledApps& installed_;
    const AppIdentity& id_;
    dev_t dev_;
    ino_t ino_;
    Error gap_;
    ProtectedRoots protect_;
    const FolderListings* listings_ = nullptr;
    std::vector<std::string> libraries_;
    std::string copyOf_;
    // Parts another installed app declares too, with that app's path.
    std::unordered_map<const IdentityPart*, std::string> declaredElsewhere_;
};

// Whose an entry named for the identifier `key` (a nameKey) is when no app was dropped: the
// installed app with the strongest claim by identifier on it (its identifier, an embedded part's,
// a helper or launchd label or a trusted group, equal, followed by a file kind's extension or
// extended), or none.
const InstalledApps::App* identifierClaimant(const InstalledApps& installed,
                                             const std::string& key);

}  // namespace velkin
