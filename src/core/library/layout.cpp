/*
 * Sorts paths relative to a Library into kinds and decides which paths count as protected, because
 * the system, many packages or the user's own data share them. The rules live in constant tables,
 * and the methods differ mainly in how far below a table entry they reach: the entry alone, one
 * level more, or the whole tree. isProtectedPath ties them together: it cuts the home or the root
 * off the path with pathBelow, then hands what follows "Library/" to the Library checks. Name
 * tables are folded into sets on first use and only read after that.
 */
#include "core/library/layout.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "core/unicode.h"

namespace velkin {
// Compares bytes as given, so a caller that wants case ignored must key both sides first. `base`
// must not end in a slash unless it is "/" itself: with "/a/" the character looked at after the
// prefix in "/a/x" is "x", and the match fails. `rest` is a view into `path`, without a leading
// slash, and means something only when the result is true.
bool pathBelow(std::string_view path, std::string_view base, std::string_view& rest)
{
    // An empty base stands for "not set" and holds nothing; without this test it would be a prefix
    // of every absolute path.
    if (base.empty()) {
        return false;
    }
    // The root is the one base that already ends in the separator, so the general test below,
    // which expects a slash after the base, would look one character too far.
    if (base == "/") {
        rest = path.substr(1);
        return path.starts_with('/');
    }
    if (path == base) {
        rest = {};
        return true;
    }
    // The slash after the prefix keeps siblings out: for base "/a/b", "/a/b/c" gives "c", while
    // "/a/bc" has "c" at index 4 and is refused. The size test comes first so that the index is in
    // range.
    if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/') {
        rest = path.substr(base.size() + 1);
        return true;
    }
    return false;
}

namespace {

// Entries may nest, as "Preferences/ByHost" does in "Preferences"; kindOf picks the longest match,
// so their order does not matter to it. libraryFolders hands the table out in this order. Paths
// are relative to a Library, with no slash at either end.
constexpr LibraryFolder kFolders[] = {
    {"Preferences", FindKind::Prefs, true, true, true},
    {"Preferences/ByHost", FindKind::Prefs, true, false, false},
    {"Application Support", FindKind::Support, true, true, true},
    {"Containers", FindKind::Container, true, false, true},
    {"Group Containers", FindKind::Container, true, false, true},
    {"Application Scripts", FindKind::Container, true, false, false},
    {"LaunchAgents", FindKind::Helper, true, true, true},
    {"LaunchDaemons", FindKind::Helper, false, true, true},
    {"PrivilegedHelperTools", FindKind::Helper, false, true, true},
    {"HTTPStorages", FindKind::Support, true, true, true},
    {"WebKit", FindKind::Support, true, true, true},
    {"Cookies", FindKind::Support, true, false, false},
    {"Caches", FindKind::Cache, true, true, true},
    {"Logs", FindKind::Log, true, true, true},
    {"Saved Application State", FindKind::Other, true, false, false},
    {"Application Support/com.apple.sharedfilelist/"
     "com.apple.LSSharedFileList.ApplicationRecentDocuments",
     FindKind::Other, true, false, false},
};

// The folders of a Library that the system makes and many packages install into.
constexpr std::string_view kStandardFolders[] = {"Accessibility",
                                                 "Accounts",
                                                 "Address Book Plug-Ins",
                                                 "Application Scripts",
                                                 "Application Support",
                                                 "Apple",
                                                 "Assistants",
                                                 "Audio",
                                                 "Audio/MIDI Drivers",
                                                 "Audio/Plug-Ins",
                                                 "Audio/Plug-Ins/Components",
                                                 "Audio/Plug-Ins/HAL",
                                                 "Audio/Plug-Ins/VST",
                                                 "Audio/Plug-Ins/VST3",
                                                 "Audio/Presets",
                                                 "Audio/Sounds",
                                                 "Autosave Information",
                                                 "Automator",
                                                 "Biome",
                                                 "Bundles",
                                                 "Caches",
                                                 "Calendars",
                                                 "CloudStorage",
                                                 "ColorPickers",
                                                 "ColorSync",
                                                 "ColorSync/Profiles",
                                                 "Components",
                                                 "Compositions",
                                                 "Containers",
                                                 "Contextual Menu Items",
                                                 "Cookies",
                                                 "CoreAnalytics",
                                                 "CoreMediaIO",
                                                 "CoreMediaIO/Plug-Ins",
                                                 "CoreMediaIO/Plug-Ins/DAL",
                                                 "Daemon Containers",
                                                 "Desktop Pictures",
                                                 "Developer",
                                                 "Dictionaries",
                                                 "DirectoryServices",
                                                 "Documentation",
                                                 "DriverExtensions",
                                                 "Extensions",
                                                 "Favorites",
                                                 "Filesystems",
                                                 "Fonts",
                                                 "Frameworks",
                                                 "GPUBundles",
                                                 "Graphics",
                                                 "Group Containers",
                                                 "HTTPStorages",
                                                 "IdentityServices",
                                                 "Image Capture",
                                                 "Input Methods",
                                                 "Internet Plug-Ins",
                                                 "Java",
                                                 "Java/Extensions",
                                                 "Java/JavaVirtualMachines",
                                                 "KernelCollections",
                                                 "Keyboard Layouts",
                                                 "Keychains",
                                                 "LaunchAgents",
                                                 "LaunchDaemons",
                                                 "Logs",
                                                 "Logs/DiagnosticReports",
                                                 "Mail",
                                                 "Mail/Bundles",
                                                 "Managed Preferences",
                                                 "Messages",
                                                 "Metadata",
                                                 "Mobile Documents",
                                                 "Modem Scripts",
                                                 "OSAnalytics",
                                                 "PDF Services",
                                                 "Perl",
                                                 "Photos",
                                                 "PreferencePanes",
                                                 "Preferences",
                                                 "Printers",
                                                 "Printers/PPDs",
                                                 "Printers/PPDs/Contents",
                                                 "Printers/PPDs/Contents/Resources",
                                                 "PrivilegedHelperTools",
                                                 "Python",
                                                 "QuickLook",
                                                 "QuickTime",
                                                 "Receipts",
                                                 "Ruby",
                                                 "Safari",
                                                 "Sandbox",
                                                 "Saved Application State",
                                                 "Screen Savers",
                                                 "ScriptingAdditions",
                                                 "Scripts",
                                                 "Security",
                                                 "Security/SecurityAgentPlugins",
                                                 "Services",
                                                 "Shortcuts",
                                                 "Sounds",
                                                 "Speech",
                                                 "Speech/Voices",
                                                 "Spotlight",
                                                 "StagedDriverExtensions",
                                                 "StagedExtensions",
                                                 "StartupItems",
                                                 "SystemExtensions",
                                                 "SystemMigration",
                                                 "Updates",
                                                 "User Pictures",
                                                 "Video",
                                                 "WebKit",
                                                 "WebServer",
                                                 "Widgets"};

// Folders inside the standard ones that the system or many apps keep their entries in.
constexpr std::string_view kSharedSubfolders[] = {
    "Preferences/ByHost",
    "Preferences/SystemConfiguration",
    "Preferences/com.apple.FileProvider",
    "Application Support/Apple",
    "Application Support/CrashReporter",
    "Application Support/FileProvider",
    "Application Support/AddressBook",
    "Application Support/CallHistoryDB",
    "Application Support/CloudDocs",
    "Application Support/com.apple.sharedfilelist",
    "Application Support/com.apple.TCC",
    "Application Support/com.apple.backgroundtaskmanagementagent",
    "Caches/CloudKit",
    "Caches/CloudKit/com.apple.bird",
    "Caches/com.plausiblelabs.crashreporter.data",
    "Caches/KSCrashReports",
    "Caches/SentryCrash",
    "Keychains",
    "Mobile Documents",
    "CloudStorage",
    "Logs/DiagnosticReports",
    "Logs/CrashReporter",
};

// Folders of the system volume that many packages install into and that no package owns; with
// each, the folders directly in it count too where marked.
struct SystemFolder {
    // Relative to the root, with no slash at either end, since it is compared with the rest that
    // pathBelow leaves. On a root that tells case apart the spelling here must be exact.
    std::string_view path;
    // Reaches one level and no further: "usr/local" marked so covers "usr/local/bin" but not
    // "usr/local/bin/tool".
    bool children;
};
// Because the mark reaches one level, deeper shared folders need entries of their own: "usr/local"
// already covers "usr/local/share", but "usr/local/share/man/man1" is covered only through the
// entry for "usr/local/share/man".
constexpr SystemFolder kSystemFolders[] = {
    {"Applications", false},
    {"Applications/Utilities", false},
    {"Users", true},
    {"Users/Shared", false},
    {"usr", true},
    {"usr/local", true},
    {"usr/local/share/man", true},
    {"usr/local/share/doc", false},
    {"usr/local/share/info", false},
    {"usr/local/share/locale", false},
    {"usr/local/share/zsh", true},
    {"usr/local/share/fish", true},
    {"usr/local/share/bash-completion", true},
    {"usr/local/share/aclocal", false},
    {"usr/local/share/pkgconfig", false},
    {"usr/local/lib/pkgconfig", false},
    {"opt", true},
    // Homebrew's prefix on Apple silicon and its folders (bin, Caskroom, Cellar, etc, opt...);
    // under /usr/local they are the folders of /usr/local already.
    {"opt/homebrew", true},
    {"usr/local/Homebrew", false},
    {"private", true},
    {"private/var", true},
    {"private/etc", true},
    {"etc", true},
    {"var", true},
};

// The home's own folders, which Finder makes and Homebrew never deletes.
constexpr std::string_view kHomeFolders[] = {
    "Applications", "Desktop",      "Documents",    "Downloads",          "Library",
    "Movies",       "Music",        "Pictures",     "Public",             "Sites",
    "Music/iTunes", "Music/Music",  "Pictures/Photo Booth", "Pictures/Photos Library.photoslibrary",
    "Pictures/iPhoto Library",      "Public/Drop Box",
};

// Dot entries of the home that the shell, the system or many programs keep.
constexpr std::string_view kSharedDotNames[] = {
    ".ssh",        ".gnupg",        ".Trash",        ".config",       ".local",
    ".cache",      ".zshrc",        ".zshenv",       ".zprofile",     ".zlogin",
    ".zlogout",    ".zsh_history",  ".zsh_sessions", ".bashrc",       ".bash_profile",
    ".bash_login", ".bash_logout",  ".bash_history", ".bash_sessions", ".profile",
    ".inputrc",    ".CFUserTextEncoding", ".DS_Store", ".localized",   ".gitconfig",
    ".netrc",      ".viminfo",      ".vimrc",        ".lesshst",      ".Xauthority",
    ".password-store", ".aws",      ".kube",         ".docker",       ".npmrc",
    ".pypirc",     ".hushlogin",    ".forward",      ".rhosts",       ".plan",
};

// Folders whose whole content is the user's (keys, iCloud Drive, cloud providers' files):
// nothing below them is ever a find. Relative to a Library. An app's own iCloud container
// (Mobile Documents/iCloud~com~x) may be listed as a whole, never what is inside it.
constexpr std::string_view kPrivateLibraryTrees[] = {
    "Keychains", "CloudStorage", "Mobile Documents/com~apple~CloudDocs"};
// Dot folders of the home likewise.
constexpr std::string_view kPrivateDotTrees[] = {".ssh", ".gnupg", ".Trash", ".password-store"};

// The key for every comparison with the tables that ignores case. Both sides must go through it,
// as the tables are written in their display spelling.
std::string folded(std::string_view s)
{
    return toLowerSimple(s);
}

// Lookups in the result must use folded keys too; a name in its display spelling, such as
// "Caches", would not be found.
std::unordered_set<std::string> foldedSet(std::span<const std::string_view> names)
{
    std::unordered_set<std::string> out;
    for (const std::string_view n : names) {
        out.insert(folded(n));
    }
    return out;
}

// `path` with `base` (compared as keys) taken off its front: "" for `base` itself. `path` is
// a key made for the look, so the rest is copied out of it.
bool restBelow(const std::string& path, const std::string& base, std::string& rest)
{
    // `rest` is written only on a match, so a failed try leaves the caller's string as it was.
    std::string_view r;
    if (!pathBelow(path, base, r)) {
        return false;
    }
    rest = std::string(r);
    return true;
}

// Unlike the set lookups, this covers a whole tree at any depth. It compares bytes, so both
// arguments must be folded already. The slash test keeps "systemx" from counting as below
// "system".
bool atOrBelow(std::string_view rel, std::string_view folder)
{
    return rel == folder ||
           (rel.size() > folder.size() && rel.starts_with(folder) && rel[folder.size()] == '/');
}

// `rel` is in a Library: its standard and shared folders, and the trees that are the user's.
bool protectedInLibrary(std::string_view rel)
{
    // Catches the shared folders themselves, not what is in them: "Caches" stops here,
    // "Caches/com.x" goes on to the tests for the user's trees.
    if (isSharedLibraryFolder(rel)) {
        return true;
    }
    // The search for a further slash starts after the 17 characters of "mobile documents/". So
    // "mobile documents/icloud~com~x" has none and passes this test, while "mobile
    // documents/icloud~com~x/documents" has one and is protected.
    const std::string key = folded(rel);
    if (key.starts_with("mobile documents/") &&
        key.find('/', std::string_view("mobile documents/").size()) != std::string::npos) {
        return true;
    }
    // Adds what lies inside these trees at any depth, such as "keychains/login.keychain-db". It
    // also protects the iCloud Drive folder itself, which the test above lets through because it
    // is a direct entry of "mobile documents".
    return std::any_of(std::begin(kPrivateLibraryTrees), std::end(kPrivateLibraryTrees),
                       [&](std::string_view t) { return atOrBelow(key, folded(t)); });
}

// Counts separators plus one: "" gives 0, "bin" 1, "usr/local" 2. A trailing or doubled slash
// would count as one more element.
size_t elementCount(std::string_view rel)
{
    return rel.empty() ? 0 : static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
}

}  // namespace

// kindLabel compares its text with the one for App, so both must keep using this same source. The
// switch has no default, which lets a compiler warn about an enumerator without a case; the return
// after it answers for values outside the enum.
const char* label(FindKind kind)
{
    switch (kind) {
        case FindKind::App:
            return "App";
        case FindKind::Prefs:
            return "Prefs";
        case FindKind::Support:
            return "Support";
        case FindKind::Container:
            return "Container";
        case FindKind::Cache:
            return "Cache";
        case FindKind::Log:
            return "Log";
        case FindKind::Helper:
            return "Helper";
        case FindKind::Tool:
            return "Command-line tool";
        case FindKind::Setting:
            return "System setting";
        case FindKind::Other:
            return "Other";
        case FindKind::Receipt:
            return "Receipt";
        case FindKind::HomebrewRecord:
            return "Homebrew record";
    }
    return "Other";
}

// The empty text for Bundle is what makes kindLabel leave out the parentheses.
const char* label(FindScope scope)
{
    switch (scope) {
        case FindScope::Bundle:
            return "";
        case FindScope::User:
            return "User";
        case FindScope::System:
            return "System";
    }
    return "";
}

// Works on the label texts, not the enums: "Cache" with "User" gives "Cache (User)". An empty
// scope, or the kind "App" with any scope, gives the kind alone.
std::string kindLabel(std::string_view kind, std::string_view scope)
{
    if (scope.empty() || kind == label(FindKind::App)) {
        return std::string(kind);
    }
    return std::string(kind) + " (" + std::string(scope) + ")";
}

// The span points at a constant table of static lifetime, so it stays valid for as long as the
// program runs.
std::span<const LibraryFolder> libraryFolders()
{
    return kFolders;
}

// The name is looked at before the folder: anything ending in ".app" is an App wherever it lies,
// so "Application Support/Foo.app" is not Support.
FindKind kindOf(std::string_view rel)
{
    // With no slash the whole of `rel` is the last element; otherwise it starts one past the last
    // slash.
    const std::string_view last =
        rel.substr(rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/') + 1);
    if (folded(last).ends_with(".app")) {
        return FindKind::App;
    }
    // The deepest folder of the table that holds it (the recent documents lists are Other, not
    // Support as the rest of Application Support).
    const LibraryFolder* best = nullptr;
    const std::string key = folded(rel);
    for (const LibraryFolder& f : kFolders) {
        const std::string p = folded(f.path);
        // Accepts the folder itself or anything below it, with the slash test keeping "Logs2" out
        // of "Logs". For "Preferences/ByHost/x.plist" both "Preferences" and "Preferences/ByHost"
        // match, and the longer path wins whichever comes first.
        if ((key == p || (key.size() > p.size() && key.starts_with(p) && key[p.size()] == '/')) &&
            (!best || f.path.size() > best->path.size())) {
            best = &f;
        }
    }
    // A path under none of the table's folders, such as "Fonts/x.ttf", is Other.
    return best ? best->kind : FindKind::Other;
}

// Matches the whole relative path against the table, so "Audio/Plug-Ins" counts because it is
// listed and "Audio/Foo" does not.
bool isStandardLibraryFolder(std::string_view rel)
{
    // Asked for every path of every receipt of a drop. Folded: the Mac's volumes ignore case.
    static const std::unordered_set<std::string> standard = foldedSet(kStandardFolders);
    // The empty path is the Library folder itself, which the table does not list.
    return rel.empty() || standard.contains(folded(rel));
}

// A wider set than isStandardLibraryFolder: everything standard is shared as well. It answers for
// the folder named and says nothing of its contents.
bool isSharedLibraryFolder(std::string_view rel)
{
    static const std::unordered_set<std::string> shared = foldedSet(kSharedSubfolders);
    if (isStandardLibraryFolder(rel)) {
        return true;
    }
    const std::string key = folded(rel);
    // The system's own caches, one folder per Apple process.
    if (key.starts_with("caches/com.apple.") && key.find('/', 7) == std::string::npos) {
        // The search for a slash starts at 7, just past "caches/", so only direct entries count:
        // "caches/com.apple.x" is shared, "caches/com.apple.x/data" is not.
        return true;
    }
    return shared.contains(key);
}

}  // namespace velkin

namespace velkin {

// Expects the bare name with its dot, such as ".zshrc"; a path like ".config/foo" is not in the
// set.
bool isSharedDotName(std::string_view name)
{
    static const std::unordered_set<std::string> shared = foldedSet(kSharedDotNames);
    return shared.contains(folded(name));
}

// True means the path is to be left alone. A path at or below the home is decided by the home's
// rules alone and never reaches those for the root, even when the home lies under it. A path
// outside both is not protected. An empty home or root in `roots` switches its rules off.
bool isProtectedPath(const ProtectedRoots& roots, std::string_view path, bool namedExactly)
{
    // The home and the root each have their own case flag, so the path is keyed anew for each.
    // Path and base must be keyed alike, or the prefix test in restBelow would miss.
    const auto keyed = [](std::string_view s, bool ignore) {
        return ignore ? nameKey(s) : std::string(s);
    };
    std::string rest;
    // Home first: it may lie under the root, and its own folders are not the root's.
    if (!roots.home.empty() && restBelow(keyed(path, roots.homeIgnoresCase),
                                         keyed(roots.home, roots.homeIgnoresCase), rest)) {
        // Nothing left over means the path is the home folder itself.
        if (rest.empty()) {
            return true;
        }
        // With no slash in `rest`, find gives npos and the whole of it is taken, which is how the
        // dot rule below tells a direct entry of the home from something deeper.
        const std::string first = rest.substr(0, rest.find('/'));
        if (first.starts_with('.')) {
            // The private dot trees come before `namedExactly` is considered, so ".ssh" and
            // ".ssh/config" are protected even when named exactly.
            const std::string lowered = folded(rest);
            if (std::any_of(std::begin(kPrivateDotTrees), std::end(kPrivateDotTrees),
                            [&](std::string_view t) { return atOrBelow(lowered, folded(t)); })) {
                return true;
            }
            // Only a dot entry directly in the home can be protected here. ".foo" is protected
            // unless it was named exactly, ".config" even then, and ".config/foo" not at all,
            // since its first element is not the whole rest.
            return first == rest && (!namedExactly || isSharedDotName(first));
        }
        // Compared folded whatever the volume: one more name left alone costs nothing.
        static const std::unordered_set<std::string> homeFolders = foldedSet(kHomeFolders);
        const std::string lowered = folded(rest);
        if (homeFolders.contains(lowered)) {
            return true;
        }
        // The 8 is the length of "library/", so "Library/Caches" is judged as "Caches" and
        // protected, and "Library/Caches/com.x" as "Caches/com.x" and not. "Library" itself was
        // caught above as one of the home's folders. The part passed on need not be folded, as the
        // Library checks do that themselves.
        return lowered.starts_with("library/") && protectedInLibrary(rest.substr(8));
    }
    if (roots.root.empty() || !restBelow(keyed(path, roots.rootIgnoresCase),
                                         keyed(roots.root, roots.rootIgnoresCase), rest)) {
        return false;
    }
    const std::string lowered = folded(rest);
    // The root itself, everything at or below System, and the root's Library by the same rules as
    // the home's. "library" needs its own test because the prefix with the slash does not match
    // it. These names are compared folded even where the volume tells case apart.
    if (rest.empty() || atOrBelow(lowered, "system") || lowered == "library" ||
        (lowered.starts_with("library/") && protectedInLibrary(rest.substr(8)))) {
        return true;
    }
    // Unlike the names above, the system folders follow the volume: where case counts, "USR/local"
    // does not match "usr/local". Both candidates outlive the loop, so a reference is enough.
    const std::string& cmp = roots.rootIgnoresCase ? lowered : rest;
    // A path that matches no entry falls to the last test, which protects a single element without
    // a dot: "cores" is protected, "notes.txt" is not.
    for (const SystemFolder& s : kSystemFolders) {
        const std::string f = roots.rootIgnoresCase ? folded(s.path) : std::string(s.path);
        if (cmp == f) {
            return true;
        }
        // The second search starts past the slash after the folder. For "usr/local" (9 characters)
        // it starts at 10: "usr/local/bin" has no further slash and is protected, while
        // "usr/local/bin/tool" has one at 13 and is not.
        if (s.children && cmp.size() > f.size() && cmp.starts_with(f) && cmp[f.size()] == '/' &&
            cmp.find('/', f.size() + 1) == std::string::npos) {
            return true;
        }
    }
    // Folders directly on the volume (bin, sbin, var, tmp, Volumes, cores...).
    return elementCount(rest) == 1 && rest.find('.') == std::string::npos;
}

}  // namespace velkin
