#include "core/library/layout.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "core/unicode.h"

namespace velkin {
namespace {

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

std::string folded(std::string_view s)
{
    return toLowerSimple(s);
}

std::unordered_set<std::string> foldedSet(std::span<const std::string_view> names)
{
    std::unordered_set<std::string> out;
    for (const std::string_view n : names) {
        out.insert(folded(n));
    }
    return out;
}

}  // namespace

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
        case FindKind::Other:
            return "Other";
    }
    return "Other";
}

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

std::string kindLabel(std::string_view kind, std::string_view scope)
{
    if (scope.empty() || kind == label(FindKind::App)) {
        return std::string(kind);
    }
    return std::string(kind) + " (" + std::string(scope) + ")";
}

std::span<const LibraryFolder> libraryFolders()
{
    return kFolders;
}

FindKind kindOf(std::string_view rel)
{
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
        if ((key == p || (key.size() > p.size() && key.starts_with(p) && key[p.size()] == '/')) &&
            (!best || f.path.size() > best->path.size())) {
            best = &f;
        }
    }
    return best ? best->kind : FindKind::Other;
}

bool isStandardLibraryFolder(std::string_view rel)
{
    // Asked for every path of every receipt of a drop. Folded: the Mac's volumes ignore case.
    static const std::unordered_set<std::string> standard = foldedSet(kStandardFolders);
    return rel.empty() || standard.contains(folded(rel));
}

bool isSharedLibraryFolder(std::string_view rel)
{
    static const std::unordered_set<std::string> shared = foldedSet(kSharedSubfolders);
    if (isStandardLibraryFolder(rel)) {
        return true;
    }
    const std::string key = folded(rel);
    // The system's own caches, one folder per Apple process.
    if (key.starts_with("caches/com.apple.") && key.find('/', 7) == std::string::npos) {
        return true;
    }
    return shared.contains(key);
}

}  // namespace velkin
