#include "core/scan/app_identity.h"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include "core/fs/glob.h"
#include "core/fs/paths.h"
#include "core/fs/sysfs.h"
#include "core/plist/plist.h"
#include "core/scan/code_signature.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// A real bundle embeds a handful of parts per folder, Xcode-sized ones a few hundred.
constexpr size_t kMaxEntriesPerFolder = 512;
// An embedded Info.plist or launchd property list is a few kilobytes.
constexpr size_t kMaxEmbeddedPlistBytes = 1024 * 1024;
// Far more parts than any real bundle has; each costs a few look-ups in every scan.
constexpr size_t kMaxParts = 1024;
// All property lists read for one identity together, so that a hostile bundle of many large
// files costs a bounded amount of reading.
constexpr size_t kMaxBytesPerIdentity = 32 * 1024 * 1024;
// Executables beside the main one whose signatures are read: real bundles keep a handful.
constexpr size_t kMaxSiblingExecutables = 8;

struct EmbeddedPlace {
    const char* folder;
    const char* extension;  // compared without regard to case
    const char* what;       // as a reason names it
    bool isApp;             // its names join the app's names
};

constexpr EmbeddedPlace kEmbedded[] = {
    {"Contents/Library/LoginItems", ".app", "login item", true},
    {"Contents/PlugIns", ".appex", "app extension", false},
    {"Contents/PlugIns", ".plugin", "plug-in", false},
    {"Contents/XPCServices", ".xpc", "XPC service", false},
    {"Contents/Frameworks", ".app", "helper app", true},
    {"Contents/MacOS", ".app", "helper app", true},
    // Where apps keep the engines, menu helpers and installers they start (Keyboard Maestro's
    // engine, an uninstaller): siblings the bundle itself names.
    {"Contents/Helpers", ".app", "helper app", true},
    {"Contents/Library/Helpers", ".app", "helper app", true},
    {"Contents/Resources", ".app", "helper app", true},
    {"Contents/SharedSupport", ".app", "helper app", true},
};

std::string stringMember(const PlistValue& dict, std::string_view key)
{
    const auto s = dict.get(key).string();
    return s ? std::string(*s) : std::string();
}

// `value` equals one of `words` without regard to case.
bool equalsOneOf(std::string_view value, std::span<const std::string_view> words)
{
    return std::any_of(words.begin(), words.end(),
                       [value](std::string_view w) { return equalFold(value, w); });
}

bool hasExtension(std::string_view name, std::string_view ext)
{
    return name.size() > ext.size() && equalFold(name.substr(name.size() - ext.size()), ext);
}

class IdentityReader {
public:
    IdentityReader(const std::string& appPath, SignatureTrust trust, IdentitySources* sources)
        : appPath_(appPath), trust_(trust), sources_(sources)
    {
    }

    AppIdentity read()
    {
        saw(appPath_);
        const std::string file = baseName(appPath_);
        id_.base = file.substr(0, file.size() - extension(file).size());
        auto info = readPlist(joinPath(appPath_, "Contents", "Info.plist"), kMaxPlistBytes);
        if (info) {
            readMain(*info);
        }
        // The team decides which labels and groups are the app's, so it comes first.
        readSignature();
        if (info) {
            readPrivilegedHelpers(*info);
        }
        add(IdentityKind::Name, id_.base, "name");
        // The name matcher compares these two as written, surrounding white space and all.
        add(IdentityKind::Name, id_.meta.Name, "name", true, false);
        add(IdentityKind::Name, id_.base, "name", true, false);
        for (const IdentityPart& p : id_.parts) {
            if (p.kind == IdentityKind::Name && p.reason == "name") {
                mainNameKeys_.push_back(nameKey(p.value));
            }
        }
        for (const EmbeddedPlace& place : kEmbedded) {
            readEmbedded(place);
        }
        readHelperTools();
        readExecutables();
        readLaunchdLabels("Contents/Library/LaunchAgents");
        readLaunchdLabels("Contents/Library/LaunchDaemons");
        addGroups();
        return std::move(id_);
    }

private:
    std::optional<PlistDict> readPlist(const std::string& path, size_t cap)
    {
        if (budget_ == 0) {
            return std::nullopt;
        }
        saw(path);
        auto data = sysfs::readFile(path, std::min(cap, budget_));
        if (!data) {
            return std::nullopt;
        }
        budget_ -= data->size();
        auto dict = decodePlist(std::as_bytes(std::span(*data)));
        return dict ? std::optional(std::move(*dict)) : std::nullopt;
    }

    // Stamped before it is read, so that a change while it is read shows as one later.
    void saw(const std::string& path)
    {
        if (sources_) {
            sources_->emplace_back(path, FileStamp::of(path));
        }
    }

    // The entries of `folder`, which is a source too.
    std::vector<DirEntry> list(const std::string& folder)
    {
        saw(folder);
        return listEntries(folder, kMaxEntriesPerFolder);
    }

    void add(IdentityKind kind, std::string_view value, std::string reason, bool trusted = true,
             bool trim = true)
    {
        const std::string_view v = trim ? trimSpace(value) : value;
        if (trimSpace(v).empty()) {
            return;
        }
        if (id_.parts.size() >= kMaxParts ||
            isGenericIdentityValue(trimSpace(v), !isNameLike(kind))) {
            return;
        }
        // Names and process names are one kind here: a process named like the app adds nothing.
        const auto cls = isNameLike(kind) ? IdentityKind::Name : kind;
        if (!known_.emplace(static_cast<int>(cls), nameKey(v)).second) {
            return;
        }
        id_.parts.push_back(IdentityPart{std::string(v), kind, std::move(reason), trusted});
    }

    static bool isNameLike(IdentityKind k)
    {
        return k == IdentityKind::Name || k == IdentityKind::ProcessName;
    }

    void readMain(const PlistDict& info)
    {
        id_.meta = appMetaFrom(info, appPath_);
        const std::string& bid = id_.meta.BundleID;
        vendor_ = bid.empty() ? std::string() : identifierVendor(bid);
        add(IdentityKind::Identifier, bid, "bundle identifier");
        for (const std::string& name :
             {id_.meta.Name, stringMember(info.root, "CFBundleDisplayName"),
              stringMember(info.root, "CFBundleName"), id_.base}) {
            add(IdentityKind::Name, name, "name");
        }
        id_.executable = stringMember(info.root, "CFBundleExecutable");
        if (!isSharedRuntimeExecutable(id_.executable)) {
            add(IdentityKind::Name, id_.executable, "executable name");
        }
        id_.version = stringMember(info.root, "CFBundleShortVersionString");
        if (id_.version.empty()) {
            id_.version = stringMember(info.root, "CFBundleVersion");
        }
        id_.helpBookName = stringMember(info.root, "CFBundleHelpBookName");
        id_.helpBookFolder = stringMember(info.root, "CFBundleHelpBookFolder");
    }

    // SMJobBless: each key is the label of a privileged helper the app installs.
    void readPrivilegedHelpers(const PlistDict& info)
    {
        const PlistValue helpers = info.root.get("SMPrivilegedExecutables");
        for (size_t i = 0; i < helpers.size(); ++i) {
            addLabel(std::string(helpers.keyAt(i)), "helper %s declared by the bundle");
        }
    }

    // A label of another vendor than the app's identifier and its team may well be a shared
    // component's (an updater framework's agent): its finds start unticked.
    void addLabel(const std::string& label, std::string_view format)
    {
        const bool own = sameVendor(label) || namedForTeam(label);
        std::string reason(format);
        reason.replace(reason.find("%s"), 2, label);
        add(IdentityKind::HelperLabel, label, reason + (own ? "" : ", another vendor's"), own);
    }

    bool namedForTeam(std::string_view value) const
    {
        const std::string& team = teamForTrust_;
        return !team.empty() && value.size() > team.size() + 1 && value.starts_with(team) &&
               value[team.size()] == '.';
    }

    bool sameVendor(std::string_view identifier) const
    {
        return !vendor_.empty() && identifierVendor(identifier) == vendor_;
    }

    // Nothing verifies the signature here, so a bundle may declare any group. macOS names an
    // app's groups after its team ("<team>.<name>") or, in the newer form, "group.<identifier>";
    // a group named otherwise may well be another app's, and its finds start unticked.
    bool isOwnGroup(std::string_view group) const
    {
        if (namedForTeam(group)) {
            return true;
        }
        constexpr std::string_view kGroupPrefix = "group.";
        return group.starts_with(kGroupPrefix) && sameVendor(group.substr(kGroupPrefix.size()));
    }

    bool carriesAppName(std::string_view name) const
    {
        const std::string key = nameKey(trimSpace(name));
        for (const std::string& main : mainNameKeys_) {
            if (!main.empty() && key.find(main) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void readEmbedded(const EmbeddedPlace& place)
    {
        const std::string folder = joinPath(appPath_, place.folder);
        for (const DirEntry& e : list(folder)) {
            if (!e.isDir || !hasExtension(e.name, place.extension)) {
                continue;
            }
            auto info =
                readPlist(joinPath(folder, e.name, "Contents/Info.plist"), kMaxEmbeddedPlistBytes);
            if (!info) {
                continue;
            }
            const std::string part = std::string(place.what) + " " + e.name;
            const std::string bid = stringMember(info->root, "CFBundleIdentifier");
            // An identifier of another vendor is most likely a component many apps embed.
            const bool own = sameVendor(bid);
            add(IdentityKind::Identifier, bid,
                "identifier of " + part + (own ? "" : ", another vendor's"), own);
            // A name counts when it is the vendor's and carries the app's name ("Sketch
            // Helper"); "Helper" or "Electron Helper" could be anyone's.
            const auto nameWhy = [&](const std::string& name) -> std::string {
                return !own                    ? ", another vendor's"
                       : !carriesAppName(name) ? ", which does not carry the app's name"
                                               : "";
            };
            if (place.isApp) {
                for (const std::string& name : {stringMember(info->root, "CFBundleDisplayName"),
                                                stringMember(info->root, "CFBundleName")}) {
                    const std::string why = nameWhy(name);
                    add(IdentityKind::Name, name, "name of " + part + why, why.empty());
                }
            }
            const std::string exe = stringMember(info->root, "CFBundleExecutable");
            if (!isSharedRuntimeExecutable(exe)) {
                const std::string why = nameWhy(exe);
                add(IdentityKind::ProcessName, exe, "process of " + part + why, why.empty());
                if (place.isApp && why.empty() && isPlainElement(exe)) {
                    id_.embeddedExecutables.push_back(exe);
                }
            }
        }
    }

    // SMJobBless helper tools: the file name is the label.
    void readHelperTools()
    {
        const std::string folder = joinPath(appPath_, "Contents/Library/LaunchServices");
        for (const DirEntry& e : list(folder)) {
            if (e.isFile) {
                addLabel(e.name, "helper tool %s in the bundle");
            }
        }
    }

    // Engines and agents kept as plain executables beside the main one
    // (Contents/MacOS/Keyboard Maestro Engine): each signs under the identifier it files its
    // defaults and caches by. Reverse-DNS identifiers only; a bare name could be anyone's.
    void readExecutables()
    {
        const std::string folder = joinPath(appPath_, "Contents/MacOS");
        size_t read = 0;
        for (const DirEntry& e : list(folder)) {
            if (!e.isFile || e.name == id_.executable || read >= kMaxSiblingExecutables ||
                budget_ == 0) {
                continue;
            }
            ++read;
            const std::string path = joinPath(folder, e.name);
            saw(path);
            auto sig = readCodeSignature(path);
            if (!sig || sig->identifier.find('.') == std::string::npos ||
                equalFold(sig->identifier, id_.meta.BundleID)) {
                continue;
            }
            const bool own = sameVendor(sig->identifier) ||
                             (!teamForTrust_.empty() && sig->teamIdentifier == teamForTrust_);
            add(IdentityKind::Identifier, sig->identifier,
                "identifier of executable " + e.name + " in the bundle" +
                    (own ? "" : ", another vendor's"),
                own);
        }
    }

    void readLaunchdLabels(const char* sub)
    {
        const std::string folder = joinPath(appPath_, sub);
        for (const DirEntry& e : list(folder)) {
            if (!e.isFile || !hasExtension(e.name, ".plist")) {
                continue;
            }
            if (auto job = readPlist(joinPath(folder, e.name), kMaxEmbeddedPlistBytes)) {
                const std::string label = stringMember(job->root, "Label");
                if (!label.empty()) {
                    addLabel(label, "launchd job %s in the bundle");
                }
            }
        }
    }

    void readSignature()
    {
        if (isPlainElement(id_.executable)) {
            saw(joinPath(appPath_, "Contents/MacOS", id_.executable));
        }
        signature_ = readSignedIdentity(appPath_, id_.executable, trust_);
        id_.teamIdentifier = signature_.teamIdentifier;
        // A signature the system rejects vouches for nothing it claims.
        if (!signature_.checked || signature_.valid) {
            teamForTrust_ = signature_.teamIdentifier;
        }
    }

    void addGroups()
    {
        const bool rejected = signature_.checked && !signature_.valid;
        for (const std::string& g : signature_.appGroups) {
            const bool own = !rejected && isOwnGroup(g);
            add(IdentityKind::AppGroup, g,
                std::string("app group from the code signature") +
                    (rejected ? ", which does not verify"
                     : own    ? ""
                              : ", not named for the app's team or vendor"),
                own);
        }
    }

    const std::string& appPath_;
    const SignatureTrust trust_;
    IdentitySources* sources_;
    AppIdentity id_;
    std::string vendor_;
    std::vector<std::string> mainNameKeys_;
    std::set<std::pair<int, std::string>> known_;  // kind and key of each part
    SignedIdentity signature_;
    std::string teamForTrust_;  // the signature's team, unless the system rejects it
    size_t budget_ = kMaxBytesPerIdentity;
};

}  // namespace

AppIdentity readAppIdentity(const std::string& appPath, SignatureTrust trust,
                            IdentitySources* sources)
{
    return IdentityReader(appPath, trust, sources).read();
}

std::vector<std::string> entitlementGroups(std::string_view entitlements)
{
    auto ent = decodePlist(std::as_bytes(std::span(entitlements.data(), entitlements.size())));
    if (!ent) {
        return {};
    }
    const PlistValue groups = ent->root.get("com.apple.security.application-groups");
    std::vector<std::string> out = groups.stringItems();
    if (const auto one = groups.string()) {
        out.emplace_back(*one);
    }
    return out;
}

std::string identifierVendor(std::string_view identifier)
{
    const size_t first = identifier.find('.');
    const size_t second = first == std::string_view::npos ? first : identifier.find('.', first + 1);
    return nameKey(identifier.substr(0, second));
}

std::string vendorWord(std::string_view identifier)
{
    const size_t first = identifier.find('.');
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t second = identifier.find('.', first + 1);
    if (second == std::string_view::npos) {
        return {};
    }
    const std::string_view word = identifier.substr(first + 1, second - first - 1);
    return isGenericIdentityValue(word, false) ? std::string() : nameKey(word);
}

bool isGenericIdentityValue(std::string_view value, bool identifier)
{
    if (value.size() < 3) {
        return true;
    }
    if (identifier && value.find('.') == std::string_view::npos) {
        return true;
    }
    // Words that name a role, not an app; identifiers made of them alone say as little.
    static constexpr std::string_view kGeneric[] = {
        "com",
        "org",
        "net",
        "app",
        "apps",
        "application",
        "helper",
        "helpers",
        "agent",
        "daemon",
        "service",
        "services",
        "launcher",
        "updater",
        "update",
        "plugin",
        "plug-in",
        "extension",
        "library",
        "support",
        "default",
        "main",
        "test",
        "login",
        "com.app",
        "com.apple",
        "org.app",
        "net.app",
        "application.app",
    };
    return equalsOneOf(value, kGeneric);
}

bool isSharedFolderName(std::string_view name)
{
    static constexpr std::string_view kShared[] = {
        "ByHost",
        "com.apple.sharedfilelist",
        "CrashReporter",
        "DiagnosticReports",
        "KSCrashReports",
        "SentryCrash",
        "com.plausiblelabs.crashreporter.data",
        "com.apple.helpd",
        "NativeMessagingHosts",
        "FileProvider",
        "com.apple.FileProvider",
        "CloudKit",
        "Mobile Documents",
    };
    return equalsOneOf(name, kShared);
}

bool isSharedRuntimeExecutable(std::string_view name)
{
    static constexpr std::string_view kShared[] = {
        "Electron",
        "applet",
        "droplet",
        "JavaAppLauncher",
        "JavaApplicationStub",
        "universalJavaApplicationStub",
        "WineskinLauncher",
        "nwjs",
    };
    return equalsOneOf(name, kShared);
}

}  // namespace velkin
