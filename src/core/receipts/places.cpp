#include "core/receipts/places.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "core/fs/paths.h"
#include "core/scan/hit.h"
#include "core/unicode.h"

namespace velkin {
namespace {

// The folders of a Library folder that the system makes and many packages install into.
constexpr std::string_view kSharedLibraryFolders[] = {
    "Accessibility", "Accounts", "Address Book Plug-Ins", "Application Scripts",
    "Application Support", "Apple", "Assistants", "Audio", "Audio/MIDI Drivers",
    "Audio/Plug-Ins", "Audio/Plug-Ins/Components", "Audio/Plug-Ins/HAL", "Audio/Plug-Ins/VST",
    "Audio/Plug-Ins/VST3", "Audio/Presets", "Audio/Sounds", "Autosave Information", "Automator",
    "Biome", "Bundles", "Caches", "Calendars", "ColorPickers", "ColorSync", "ColorSync/Profiles",
    "Components", "Compositions", "Containers", "Contextual Menu Items", "Cookies",
    "CoreAnalytics", "CoreMediaIO", "CoreMediaIO/Plug-Ins", "CoreMediaIO/Plug-Ins/DAL",
    "Daemon Containers", "Desktop Pictures", "Developer", "Dictionaries", "DirectoryServices",
    "Documentation", "DriverExtensions", "Extensions", "Favorites", "Filesystems", "Fonts",
    "Frameworks", "GPUBundles", "Graphics", "Group Containers", "HTTPStorages",
    "IdentityServices", "Image Capture", "Input Methods", "Internet Plug-Ins", "Java",
    "Java/Extensions", "Java/JavaVirtualMachines", "KernelCollections", "Keyboard Layouts",
    "Keychains", "LaunchAgents", "LaunchDaemons", "Logs", "Logs/DiagnosticReports", "Mail",
    "Mail/Bundles", "Managed Preferences", "Messages", "Metadata", "Modem Scripts",
    "OSAnalytics", "PDF Services", "Perl", "Photos", "PreferencePanes", "Preferences",
    "Printers", "Printers/PPDs", "Printers/PPDs/Contents", "Printers/PPDs/Contents/Resources",
    "PrivilegedHelperTools", "Python", "QuickLook", "QuickTime", "Receipts", "Ruby", "Safari",
    "Sandbox", "Saved Application State", "Screen Savers", "ScriptingAdditions", "Scripts",
    "Security", "Security/SecurityAgentPlugins", "Services", "Shortcuts", "Sounds", "Speech",
    "Speech/Voices", "Spotlight", "StagedDriverExtensions", "StagedExtensions", "StartupItems",
    "SystemExtensions", "SystemMigration", "Updates", "User Pictures", "Video", "WebKit",
    "WebServer", "Widgets"};

// Folders outside the Library folders that many packages install into; with each of these,
// the folders directly in it count too where marked.
struct Shared {
    std::string_view path;
    bool children;
};
constexpr Shared kSharedSystemFolders[] = {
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
    {"private", true},
    {"private/var", true},
    {"private/etc", true},
    {"etc", true},
    {"var", true},
};

size_t elements(std::string_view rel)
{
    return rel.empty() ? 0 : static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
}

bool sharedInLibrary(std::string_view rel)
{
    // Asked for every path of every receipt of a drop.
    static const std::unordered_set<std::string_view> shared(std::begin(kSharedLibraryFolders),
                                                             std::end(kSharedLibraryFolders));
    return rel.empty() || shared.contains(rel);
}

}  // namespace

bool hasDotDotElement(std::string_view path)
{
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (path.substr(start, slash - start) == "..") {
            return true;
        }
        start = slash + 1;
    }
    return false;
}

bool isUnder(std::string_view path, std::string_view folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool Places::below(std::string_view path, std::string_view base, std::string_view& rest)
{
    if (base.empty()) {
        return false;
    }
    if (base == "/") {
        rest = path.substr(1);
        return path.starts_with('/');
    }
    if (path == base) {
        rest = {};
        return true;
    }
    if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/') {
        rest = path.substr(base.size() + 1);
        return true;
    }
    return false;
}

std::string Places::onRoot(std::string_view path) const
{
    return cleanPath(joinPath(root, path));
}

bool Places::inHome(std::string_view path) const
{
    std::string_view rest;
    return below(path, home, rest);
}

bool Places::inLibraryFolders(std::string_view path) const
{
    std::string_view rest;
    return (!home.empty() && below(path, joinPath(home, "Library"), rest)) ||
           below(path, cleanPath(joinPath(root, "Library")), rest);
}

bool Places::isStandardFolder(std::string_view path) const
{
    std::string_view rest;
    const auto inLibrary = [](std::string_view rel) {
        return rel == "Library" || (rel.starts_with("Library/") && sharedInLibrary(rel.substr(8)));
    };
    if (below(path, home, rest)) {
        return rest.empty() || rest == "Applications" || inLibrary(rest);
    }
    if (!below(path, root, rest)) {
        return false;
    }
    if (rest.empty() || rest == "System" || rest.starts_with("System/") || inLibrary(rest)) {
        return true;
    }
    for (const Shared& s : kSharedSystemFolders) {
        if (rest == s.path) {
            return true;
        }
        if (s.children && rest.size() > s.path.size() && rest.starts_with(s.path) &&
            rest[s.path.size()] == '/' &&
            rest.find('/', s.path.size() + 1) == std::string_view::npos) {
            return true;
        }
    }
    // Folders directly on the volume (bin, sbin, var, tmp, Volumes, cores...).
    return elements(rest) == 1 && rest.find('.') == std::string_view::npos;
}

bool Places::isReceiptStore(std::string_view path) const
{
    std::string_view rest;
    if (!below(path, root, rest)) {
        return false;
    }
    for (const std::string_view store :
         {"var/db/receipts", "private/var/db/receipts", "Library/Receipts"}) {
        if (rest == store || (rest.starts_with(store) && rest.size() > store.size() &&
                              rest[store.size()] == '/')) {
            return true;
        }
    }
    return false;
}

const char* Places::kindOf(std::string_view path) const
{
    if (toLowerSimple(baseName(path)).ends_with(".app")) {
        return kKindApp;
    }
    std::string_view rest;
    const bool lib = (!home.empty() && below(path, joinPath(home, "Library"), rest)) ||
                     below(path, cleanPath(joinPath(root, "Library")), rest);
    if (!lib) {
        return kKindOther;
    }
    const std::string_view first = rest.substr(0, rest.find('/'));
    static constexpr std::pair<std::string_view, const char*> kinds[] = {
        {"Preferences", kKindPrefs},          {"Application Support", kKindSupport},
        {"HTTPStorages", kKindSupport},       {"WebKit", kKindSupport},
        {"Containers", kKindContainer},       {"Group Containers", kKindContainer},
        {"Caches", kKindCache},               {"Logs", kKindLog},
        {"LaunchAgents", kKindHelper},        {"LaunchDaemons", kKindHelper},
        {"PrivilegedHelperTools", kKindHelper},
    };
    for (const auto& [folder, kind] : kinds) {
        if (first == folder) {
            return kind;
        }
    }
    return kKindOther;
}

const char* Places::scopeOf(std::string_view path) const
{
    return inHome(path) ? kScopeUser : kScopeSystem;
}

}  // namespace velkin
