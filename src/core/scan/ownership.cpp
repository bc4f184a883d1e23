#include "core/scan/ownership.h"

#include <algorithm>
#include <vector>

#include "core/fs/paths.h"
#include "core/receipts/installer_find.h"
#include "core/scan/folder_listing.h"
#include "core/unicode.h"

namespace velkin {
namespace {

constexpr const char* kGapReason = ", not every installed app could be looked at";

// The numbers of a version ("2024.3.1" → 2024, 3, 1), up to the first other character.
std::vector<long> versionNumbers(std::string_view v)
{
    std::vector<long> out;
    size_t i = 0;
    while (i < v.size() && v[i] == ' ') {
        ++i;
    }
    while (i < v.size() && v[i] >= '0' && v[i] <= '9' && out.size() < 8) {
        long n = 0;
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
            n = std::min(n * 10 + (v[i] - '0'), 1000000000L);
        }
        out.push_back(n);
        if (i + 1 < v.size() && v[i] == '.') {
            ++i;
        } else {
            break;
        }
    }
    return out;
}

// `entry` (a folder's version) is newer than `app`'s, as far as the folder's says: 2025.2 is
// newer than 2025.1.3, 2025.1 is not.
bool newerThan(std::string_view entry, std::string_view app)
{
    const std::vector<long> e = versionNumbers(entry);
    const std::vector<long> a = versionNumbers(app);
    if (e.empty() || a.empty()) {
        return false;
    }
    for (size_t i = 0; i < e.size(); ++i) {
        const long x = i < a.size() ? a[i] : 0;
        if (e[i] != x) {
            return e[i] > x;
        }
    }
    return false;
}

// Processes of the system and runtimes many apps run under: crash reports and help books by
// these names are never one app's. The system's own apps are in the index where the scan is of
// a system root; these are named here too, as most systems scanned are not.
bool isSystemOrRuntimeName(const std::string& key)
{
    static constexpr std::string_view kNames[] = {
        // runtimes and interpreters
        "node",
        "nodejs",
        "java",
        "javaw",
        "python",
        "python2",
        "python3",
        "ruby",
        "perl",
        "php",
        "electron",
        "deno",
        "bun",
        "lua",
        "dotnet",
        "mono",
        "wine",
        "wine64",
        "wineserver",
        "qemu-system-x86_64",
        "qemu-system-aarch64",
        "bash",
        "zsh",
        "sh",
        "fish",
        "osascript",
        "swift",
        "jspawnhelper",
        "nwjs",
        "applet",
        "droplet",
        "javaapplauncher",
        "javaapplicationstub",
        "universaljavaapplicationstub",
        "wineskinlauncher",
        // the system's processes and apps
        "finder",
        "dock",
        "systemuiserver",
        "loginwindow",
        "windowserver",
        "kernel_task",
        "launchd",
        "mds",
        "mds_stores",
        "mdworker",
        "mdworker_shared",
        "spotlight",
        "coreaudiod",
        "bluetoothd",
        "cfprefsd",
        "syslogd",
        "notificationcenter",
        "controlcenter",
        "safari",
        "mail",
        "terminal",
        "xcode",
        "textedit",
        "preview",
        "music",
        "photos",
        "messages",
        "facetime",
        "calendar",
        "notes",
        "reminders",
        "maps",
        "system settings",
        "system preferences",
        "activity monitor",
        "console",
        "help viewer",
        "helpviewer",
        "webkit",
        "com.apple.webkit.webcontent",
        "quicklookuiservice",
        "screencaptureui",
        "softwareupdate",
        "installer",
        "archive utility",
        "keychain access",
        "siri",
    };
    return std::find(std::begin(kNames), std::end(kNames), key) != std::end(kNames);
}

}  // namespace

OwnershipJudge::OwnershipJudge(const InstalledApps& installed, const AppIdentity& identity,
                               dev_t dev, ino_t ino, Error gap, ProtectedRoots protect)
    : installed_(installed),
      id_(identity),
      dev_(dev),
      ino_(ino),
      gap_(std::move(gap)),
      protect_(std::move(protect))
{
    // Another copy of this very app: what it left is that copy's as much as this one's.
    if (!id_.meta.BundleID.empty()) {
        const Claim self = Claim::of(Claim::ByIdentifier, nameKey(id_.meta.BundleID).size());
        if (auto r = installed_.rival(nameKey(id_.meta.BundleID), self, dev_, ino_)) {
            if (r->claim.strength() == self.strength()) {
                copyOf_ = r->app->path;
            }
        }
        // An identifier without a dot is no anchor of the index: its copies are looked for.
        const std::string key = nameKey(id_.meta.BundleID);
        for (const auto& app : installed_.apps()) {
            if (!copyOf_.empty() || key.find('.') != std::string::npos) {
                break;
            }
            if ((app.dev != dev_ || app.ino != ino_) &&
                nameKey(app.identity.meta.BundleID) == key) {
                copyOf_ = app.path;
            }
        }
    }
    findDeclaredElsewhere();
}

// An embedded part or label that another installed app declares too is shared (a framework's
// XPC service), whoever made it; a group, when another app of the team declares it (Office's).
void OwnershipJudge::findDeclaredElsewhere()
{
    const std::string mainKey = nameKey(id_.meta.BundleID);
    for (const IdentityPart& p : id_.parts) {
        if (p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) {
            continue;
        }
        const std::string key = nameKey(p.value);
        if (p.kind == IdentityKind::Identifier && key == mainKey) {
            continue;  // another copy of the app: copyOf_
        }
        // Groups are a team's: only another app of the team shares one (of the vendor, where
        // the app's team is not known).
        const auto sameTeam = [this](const InstalledApps::App& other) {
            return id_.teamIdentifier.empty()
                       ? !id_.meta.BundleID.empty() &&
                             identifierVendor(other.identity.meta.BundleID) ==
                                 identifierVendor(id_.meta.BundleID)
                       : other.identity.teamIdentifier == id_.teamIdentifier;
        };
        const auto* other = p.kind == IdentityKind::AppGroup
                                ? installed_.declares(key, dev_, ino_, sameTeam)
                                : installed_.declares(key, dev_, ino_);
        if (other) {
            declaredElsewhere_.emplace(&p, other->path);
        }
    }
}

bool OwnershipJudge::judge(const std::string& key, Claim& claim, ClaimBasis basis) const
{
    const auto untick = [&claim](const std::string& why) {
        claim.selected = false;
        claim.reason += why;
    };
    switch (basis) {
        case ClaimBasis::Program:
            // Only this bundle holds its programs.
            return true;
        case ClaimBasis::Installer:
            // Only one reason: whose it may be, else whose copy, else undecided.
            if (const auto r = installed_.rival(key, Claim::of(Claim::ByName, 0), dev_, ino_)) {
                untick(", claimed by " + r->app->path);
            } else if (!copyOf_.empty()) {
                untick(", also used by the copy at " + copyOf_);
            } else if (gap_ && claim.selected) {
                untick(kGapReason);
            }
            return true;
        case ClaimBasis::ReportName:
            if (isSystemOrRuntimeName(key) || otherNamed(key)) {
                return false;
            }
            if (gap_ && claim.selected) {
                untick(kGapReason);
            }
            if (!copyOf_.empty()) {
                untick(", also used by the copy at " + copyOf_);
            }
            return true;
        case ClaimBasis::BareIdentifier:
            if (gap_ && claim.selected) {
                untick(kGapReason);
            }
            if (!copyOf_.empty()) {
                untick(", also used by the copy at " + copyOf_);
            } else if (const auto* other = installed_.sharesName(key, dev_, ino_)) {
                untick(", shared with " + other->path);
            }
            return true;
        case ClaimBasis::Name:
            if (gap_ && claim.selected) {
                untick(kGapReason);
            }
            if (const auto* other = installed_.sharesName(key, dev_, ino_)) {
                untick(", shared with " + other->path);
            } else if (!copyOf_.empty()) {
                untick(", also used by the copy at " + copyOf_);
            }
            return true;
        case ClaimBasis::Entry:
            break;
    }
    // An index that a bound cut short, or a folder of apps that could not be listed, leaves
    // every such find undecided: unticked.
    if (gap_ && claim.selected) {
        untick(kGapReason);
    }
    // A newer version's data is another copy's, kept for when that copy is installed again.
    if (!claim.version.empty() && newerThan(claim.version, id_.version)) {
        untick(", a newer version than this copy");
    }
    if (const auto it = declaredElsewhere_.find(claim.part); it != declaredElsewhere_.end()) {
        untick(", also declared by " + it->second);
        return true;
    }
    if (!copyOf_.empty()) {
        untick(", also used by the copy at " + copyOf_);
        return true;
    }
    // Where another installed app's claim is stronger, the entry is that app's; where it is as
    // strong, the entry is shared.
    const auto r = installed_.rival(key, claim, dev_, ino_);
    if (!r) {
        return true;
    }
    if (r->claim.strength() > claim.strength()) {
        return false;
    }
    untick(", shared with " + r->app->path);
    return true;
}

std::string OwnershipJudge::refusedNear(std::string_view path) const
{
    if (!listings_) {
        return {};
    }
    const auto within = [path](std::string_view dir) {
        return path.size() > dir.size() && path[dir.size()] == '/' && path.starts_with(dir);
    };
    for (const std::string& dir : listings_->refused()) {
        if (path == dir || within(dir)) {
            return dir;
        }
        // A Library's folders are kept by the same apps: one refused hides the claims on the
        // others (another app's container, a group, a vendor's folder).
        for (const std::string& library : libraries_) {
            if (library.size() < 2 || library[0] != '/') {
                continue;  // no Library there (an unset root)
            }
            const bool holds = dir == library || (dir.size() > library.size() &&
                                                  dir[library.size()] == '/' &&
                                                  dir.starts_with(library));
            if (holds && within(library)) {
                return dir;
            }
        }
    }
    return {};
}

bool OwnershipJudge::mayList(std::string_view path, bool namedExactly) const
{
    return !isProtectedPath(protect_, path, namedExactly);
}

bool OwnershipJudge::judge(InstallerFind& find) const
{
    if (!mayList(find.path, find.namedExactly)) {
        return false;
    }
    Claim c{.tier = Claim::ByName, .selected = find.selected, .reason = std::move(find.reason)};
    const std::string key = nameKey(baseName(find.path));
    if (find.byPattern) {
        // A glob reaches whatever lies beside the app's entries: only a name that is the app's
        // own takes it.
        const Claim own = IdentityMatcher(id_).claimKey(key);
        const std::string team = nameKey(id_.teamIdentifier);
        const bool carries = own.tier >= Claim::ByName || (!team.empty() && key.starts_with(team));
        if (!carries) {
            c.selected = false;
            c.reason += ", the cask's zap list names it";
        }
    }
    judge(key, c, ClaimBasis::Installer);
    find.selected = c.selected;
    find.reason = std::move(c.reason);
    return true;
}

std::string OwnershipJudge::appWithIdentifier(const std::string& key) const
{
    const Claim exact = Claim::of(Claim::ByIdentifier, key.size());
    if (auto r = installed_.rival(key, exact, dev_, ino_);
        r && r->claim.strength() == exact.strength()) {
        return r->app->path;
    }
    return {};
}

bool OwnershipJudge::isVendorFolder(const std::string& key) const
{
    return installed_.hasVendorWord(key, dev_, ino_) != nullptr;
}

const InstalledApps::App* OwnershipJudge::otherNamed(const std::string& key) const
{
    const std::string mine = nameKey(id_.meta.BundleID);
    for (const auto& app : installed_.apps()) {
        if ((app.dev == dev_ && app.ino == ino_) ||
            (!mine.empty() && nameKey(app.identity.meta.BundleID) == mine)) {
            continue;
        }
        if (nameKey(app.identity.helpBookName) == key) {
            return &app;
        }
        for (const IdentityPart& p : app.identity.parts) {
            if ((p.kind == IdentityKind::Name || p.kind == IdentityKind::ProcessName) &&
                nameKey(p.value) == key) {
                return &app;
            }
        }
    }
    return nullptr;
}

bool OwnershipJudge::judgeVendorName(const std::string& key, Claim& claim) const
{
    const auto* other = installed_.hasVendorWord(key, dev_, ino_);
    if (!other) {
        return true;
    }
    const std::string mine = nameKey(id_.meta.BundleID);
    if (mine.find('.') == std::string::npos ||
        identifierVendor(other->identity.meta.BundleID) != identifierVendor(mine)) {
        return false;
    }
    claim.selected = false;
    claim.reason += ", also the vendor's folder of " + other->path;
    return true;
}

bool OwnershipJudge::siblingOwns(const std::string& key) const
{
    const std::string mainKey = nameKey(id_.meta.BundleID);
    for (const auto& app : installed_.apps()) {
        // A copy of this app is no sibling: what it shares is said by judge().
        if ((app.dev == dev_ && app.ino == ino_) ||
            (!mainKey.empty() && nameKey(app.identity.meta.BundleID) == mainKey)) {
            continue;
        }
        for (const IdentityPart& p : app.identity.parts) {
            if (p.kind != IdentityKind::Name) {
                continue;
            }
            std::string k = nameKey(p.value);
            if (k == key) {
                return true;
            }
            std::erase(k, ' ');
            if (k == key) {
                return true;
            }
        }
    }
    return false;
}

const InstalledApps::App* identifierClaimant(const InstalledApps& installed, const std::string& key)
{
    const auto r = installed.rival(key, Claim::of(Claim::ByIdentifier, 0), 0, 0);
    return r ? r->app : nullptr;
}

}  // namespace velkin
