/*
 * Judges the destination a breadcrumb names in two steps: first the path as text, then the status
 * of its folder. The first step cuts the path down to the part below a permitted root and tests
 * each element of that part against a table of names. Both steps return an empty Error to allow,
 * or an EPERM error built by one shared helper.
 */
#include "core/trash/put_back_policy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "core/fs/paths.h"
#include "core/unicode.h"

namespace velkin {

namespace {

// What launchd, the login window and the login items start by themselves: an item put there
// runs at the next login or boot.
constexpr std::array<std::string_view, 8> kStartsPrograms = {
    "LaunchAgents",
    "LaunchDaemons",
    "StartupItems",
    "PrivilegedHelperTools",
    "LoginItems",                               // an app's Contents/Library/LoginItems
    "com.apple.backgroundtaskmanagementagent",  // the login items' store
    "com.apple.loginitems.plist",
    "com.apple.loginwindow.plist",  // its LoginHook
};

// The part of `path` below `root`, or nothing when it is not below it.
std::optional<std::string_view> below(std::string_view path, std::string_view root)
{
    // The size test comes before the indexing so that path[root.size()] stays in range, and it
    // also wants at least one character after the slash. The slash test keeps /Library2/x from
    // counting as below /Library.
    if (root.empty() || root == "/" || path.size() <= root.size() + 1 || !path.starts_with(root) ||
        path[root.size()] != '/') {
        return std::nullopt;
    }
    return path.substr(root.size() + 1);
}

Error refused(const std::string& dest, const std::string& why)
{
    return Error::make(
        "known only from its breadcrumb, which may not put it back to " + dest + ": " + why, EPERM);
}

}  // namespace

Error breadcrumbPlaceAllowed(const std::string& dest, const ScanPlaces& places)
{
    std::vector<std::string> roots;
    if (!places.home.empty()) {
        roots.push_back(joinPath(places.home, "Library"));
        roots.push_back(joinPath(places.home, "Applications"));
    }
    for (const auto* list : {&places.libraryRoots, &places.applicationRoots}) {
        for (const std::string& root : *list) {
            if (!root.empty()) {
                roots.push_back(cleanPath(root));
            }
        }
    }
    std::optional<std::string_view> rest;
    for (const std::string& root : roots) {
        if ((rest = below(dest, root))) {
            break;
        }
    }
    if (!rest) {
        return refused(dest, "not a place Velkin moves items from");
    }
    // For "LaunchAgents/x.plist" (20 characters) start goes 0, 13, 21 and the loop ends. The last
    // element is tested too, since some of the names are files.
    for (size_t start = 0; start <= rest->size();) {
        size_t slash = rest->find('/', start);
        if (slash == std::string_view::npos) {
            slash = rest->size();
        }
        const std::string_view element = rest->substr(start, slash - start);
        if (std::any_of(kStartsPrograms.begin(), kStartsPrograms.end(),
                        [&](std::string_view name) { return equalFold(element, name); })) {
            return refused(dest, "what is there starts programs");
        }
        start = slash + 1;
    }
    return {};
}

Error breadcrumbFolderAllowed(const std::string& dest, const struct stat& st, uid_t uid)
{
    if (st.st_uid != uid) {
        return refused(dest, "its folder belongs to someone else");
    }
    // Mode 0755 passes and 0775 is refused; 01777 passes, because under the sticky bit others
    // cannot rename or remove the user's entries.
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return refused(dest, "others may write into its folder");
    }
    return {};
}

}  // namespace velkin
