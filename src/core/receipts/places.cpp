#include "core/receipts/places.h"

#include <algorithm>

#include "core/fs/paths.h"
#include "core/unicode.h"

namespace velkin {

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
    return pathBelow(path, base, rest);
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
    return isProtectedPath(protectedRoots(), path);
}

ProtectedRoots Places::protectedRoots() const
{
    return ProtectedRoots{root, home, rootIgnoresCase, homeIgnoresCase};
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

bool Places::isSystemPlace(std::string_view path) const
{
    std::string_view rest;
    return below(path, root, rest) && !rest.empty() && !inLibraryFolders(path) &&
           !(!home.empty() && inHome(path)) && rest != "Applications" &&
           !rest.starts_with("Applications/") && !isReceiptStore(path);
}

FindKind Places::kindOf(std::string_view path) const
{
    if (toLowerSimple(baseName(path)).ends_with(".app")) {
        return FindKind::App;
    }
    std::string_view rest;
    const bool lib = (!home.empty() && below(path, joinPath(home, "Library"), rest)) ||
                     below(path, cleanPath(joinPath(root, "Library")), rest);
    if (lib) {
        return velkin::kindOf(rest);
    }
    if (!below(path, root, rest)) {
        return FindKind::Other;
    }
    // Where macOS and Homebrew keep programs run from a shell, and the shell's search paths.
    const std::string_view parent = std::string_view(rest).substr(
        0, rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/'));
    for (const std::string_view tools :
         {"usr/local/bin", "usr/local/sbin", "opt/homebrew/bin", "opt/homebrew/sbin"}) {
        if (parent == tools) {
            return FindKind::Tool;
        }
    }
    if (parent.starts_with("opt/") && (parent.ends_with("/bin") || parent.ends_with("/sbin")) &&
        std::count(parent.begin(), parent.end(), '/') == 2) {
        return FindKind::Tool;
    }
    // The system's settings: the shell's search paths (paths.d, manpaths.d) and every other
    // file a package puts into /private/etc (newsyslog.d, sudoers.d...).
    for (const std::string_view settings : {"private/etc", "etc"}) {
        if (parent == settings ||
            (parent.starts_with(settings) && parent.size() > settings.size() &&
             parent[settings.size()] == '/')) {
            return FindKind::Setting;
        }
    }
    return FindKind::Other;
}

FindScope Places::scopeOf(std::string_view path) const
{
    return inHome(path) ? FindScope::User : FindScope::System;
}

}  // namespace velkin
