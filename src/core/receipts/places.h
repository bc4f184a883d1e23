#pragma once

#include <string>
#include <string_view>

#include "core/library/layout.h"

namespace velkin {

// True when an element of `path` is "..": an installer's path or prefix that could lead out of
// the folder it is joined to.
bool hasDotDotElement(std::string_view path);

// `path` lies below `folder` (both cleaned).
bool isUnder(std::string_view path, std::string_view folder);

// Where a path an installer named lies on the system scanned: under its root (what "/" is for
// this machine, or a mounted system's folder) or in the user's home. Paths are cleaned and
// absolute; the root and the home may be the same folder tree.
struct Places {
    std::string root;  // "/" for this machine
    std::string home;  // empty when there is none
    // Whether the root's and the home's volumes ignore case (then paths compare as they do).
    bool rootIgnoresCase = false;
    bool homeIgnoresCase = false;

    // `path` (an installer's, absolute from the scanned system's "/") as it lies here.
    std::string onRoot(std::string_view path) const;

    bool inHome(std::string_view path) const;
    // Under the root's Library or the home's Library.
    bool inLibraryFolders(std::string_view path) const;

    // On the layout's protected list (isProtectedPath): the home and its own folders and dot
    // entries, the Library folders and their standard and shared folders (a vendor's folder
    // directly in /Library is the vendor's), the system volume's folders, Homebrew's.
    bool isStandardFolder(std::string_view path) const;
    ProtectedRoots protectedRoots() const;

    // In a folder where macOS keeps package receipts (var/db/receipts, its private/ form,
    // Library/Receipts), or that folder itself: never listed, as macOS keeps receipts until a
    // package is forgotten.
    bool isReceiptStore(std::string_view path) const;

    // Under the root but in none of the Library folders, the Applications folder or the home:
    // /usr/local, /opt, /private/etc and the like, where what a package put is checked to be
    // still what it installed before it starts ticked.
    bool isSystemPlace(std::string_view path) const;

    // The kind by where the path lies: the Library folder it is in (the layout's kindOf), App
    // for a bundle, Tool for a program in a folder the shell runs programs from, Setting for
    // what lies in /private/etc (paths.d, manpaths.d...), else Other.
    FindKind kindOf(std::string_view path) const;
    // User in the home, else System.
    FindScope scopeOf(std::string_view path) const;

private:
    // The part of `path` below `base`, or nullopt-like: false when it is not under it.
    static bool below(std::string_view path, std::string_view base, std::string_view& rest);
};

}  // namespace velkin
