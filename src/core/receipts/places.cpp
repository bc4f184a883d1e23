#include "core/receipts/places.h"

#include <algorithm>

#include "core/fs/paths.h"
#include "core/unicode.h"

namespace velkin {
namespace {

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
        return rel == "Library" ||
               (rel.starts_with("Library/") && isSharedLibraryFolder(rel.substr(8)));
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

FindKind Places::kindOf(std::string_view path) const
{
    if (toLowerSimple(baseName(path)).ends_with(".app")) {
        return FindKind::App;
    }
    std::string_view rest;
    const bool lib = (!home.empty() && below(path, joinPath(home, "Library"), rest)) ||
                     below(path, cleanPath(joinPath(root, "Library")), rest);
    return lib ? velkin::kindOf(rest) : FindKind::Other;
}

FindScope Places::scopeOf(std::string_view path) const
{
    return inHome(path) ? FindScope::User : FindScope::System;
}

}  // namespace velkin
