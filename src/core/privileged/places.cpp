/*
 * Decides by text alone whether the helper may act on a path. allowedPlaces builds the list of
 * roots from the system root and the home, and placeAllowed tests a path against it, returning an
 * empty Error for yes and an EPERM refusal for no. Nothing is read from the disk, so paths have to
 * arrive absolute and clean, and links on the way are a matter for the code that opens them.
 */
#include "core/privileged/places.h"

#include <cerrno>
#include <string_view>

#include "core/fs/paths.h"

namespace velkin::privileged {

namespace {

// The folders a system, an installer or the user keeps directly in one of the roots. They hold
// what many apps share: moving one away would take everyone's items with it.
constexpr std::string_view kStandardFolders[] = {
    "Application Scripts",
    "Application Support",
    "Applications",
    "Audio",
    "Caches",
    "ColorPickers",
    "ColorSync",
    "Components",
    "Containers",
    "Contextual Menu Items",
    "Cookies",
    "CoreMediaIO",
    "Developer",
    "Documentation",
    "DriverExtensions",
    "Extensions",
    "Filesystems",
    "Fonts",
    "Frameworks",
    "Group Containers",
    "HTTPStorages",
    "Image Capture",
    "Input Methods",
    "Internet Plug-Ins",
    "Keyboard Layouts",
    "Keychains",
    "LaunchAgents",
    "LaunchDaemons",
    "Logs",
    "Mail",
    "Managed Preferences",
    "Modem Scripts",
    "OpenDirectory",
    "PDF Services",
    "Perl",
    "PreferencePanes",
    "Preferences",
    "Printers",
    "PrivilegedHelperTools",
    "QuickLook",
    "Receipts",
    "Safari",
    "Saved Application State",
    "Screen Savers",
    "Security",
    "Services",
    "Sounds",
    "Speech",
    "Spotlight",
    "StartupItems",
    "SystemExtensions",
    "SystemMigration",
    "Updates",
    "User Pictures",
    "Utilities",
    "WebKit",
    // /usr/local and /opt as package managers and installers lay them out
    "bin",
    "etc",
    "include",
    "lib",
    "libexec",
    "man",
    "sbin",
    "share",
    "var",
    "opt",
    "Cellar",
    "Caskroom",
    "Homebrew",
    "homebrew",
    "local",
};

// Folds the letters A to Z alone, whatever the locale; other bytes, such as those of accented
// letters, must be equal.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The byte after the root must be a slash with something behind it: /opt/x lies below /opt, while
// /optional and /opt/ do not. The root "/" has its own case because it already ends in the slash.
bool strictlyBelow(std::string_view path, std::string_view root)
{
    if (root == "/") {
        return path.size() > 1;
    }
    return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

bool standardName(std::string_view name)
{
    for (std::string_view s : kStandardFolders) {
        if (sameIgnoringCase(name, s)) {
            return true;
        }
    }
    return false;
}

Error refused(const std::string& path, std::string_view why)
{
    return Error::make(path + " " + std::string(why), EPERM);
}

}  // namespace

AllowedPlaces allowedPlaces(const std::string& systemRoot, const std::string& home)
{
    AllowedPlaces places{home, {}};
    // Without a home there is no Library root, and placeAllowed skips its test for the home as
    // well.
    if (!home.empty()) {
        places.roots.push_back(joinPath(home, "Library"));
    }
    for (const char* p :
         {"/Library", "/Applications", "/usr/local", "/opt", "/private/etc/paths.d",
          "/private/etc/manpaths.d", "/private/var/db/receipts", "/var/db/receipts"}) {
        places.roots.push_back(joinPath(systemRoot, p));
    }
    return places;
}

Error placeAllowed(const std::string& path, const AllowedPlaces& places)
{
    // Refuses /Users/me and /Users/me/Library, while /Users/me/Library/Caches/x goes on to the
    // roots.
    if (!places.home.empty() && (path == places.home || parentDir(path) == places.home)) {
        return refused(path, "is the home or a folder in it");
    }
    for (const std::string& root : places.roots) {
        if (sameIgnoringCase(path, root)) {
            return refused(path, "is a folder that holds what many apps keep");
        }
        if (!strictlyBelow(path, root)) {
            continue;
        }
        const std::string_view rest = std::string_view(path).substr(root.size() + 1);
        // The standard names protect the first level below a root and nothing deeper:
        // /Library/LaunchDaemons is refused, /Library/LaunchDaemons/a.plist passes.
        if (rest.find('/') == std::string_view::npos && standardName(rest)) {
            return refused(path, "is a standard folder that holds what many apps keep");
        }
        // The first root that the path lies below settles it; the roots after it are not looked
        // at.
        return {};
    }
    return refused(path, "is outside the places Velkin removes from");
}

}  // namespace velkin::privileged
