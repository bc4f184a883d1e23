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

    // `path` (an installer's, absolute from the scanned system's "/") as it lies here.
    std::string onRoot(std::string_view path) const;

    bool inHome(std::string_view path) const;
    // Under the root's Library or the home's Library.
    bool inLibraryFolders(std::string_view path) const;

    // A folder that the system or many packages share and that no package owns: the root, the
    // Library folders and the system's folders in them (Application Support, LaunchDaemons,
    // Audio/Plug-Ins/HAL...; a vendor's folder directly in /Library is the vendor's),
    // /Applications, /Users and the homes in it, /usr/local and the folders in it (bin, lib,
    // share...), the shared ones in /usr/local/share (man, zsh...), /opt, /private and /var
    // and the folders in them, all of /System, the folders directly on the volume, the home.
    bool isStandardFolder(std::string_view path) const;

    // In a folder where macOS keeps package receipts (var/db/receipts, its private/ form,
    // Library/Receipts), or that folder itself: never listed, as macOS keeps receipts until a
    // package is forgotten.
    bool isReceiptStore(std::string_view path) const;

    // The kind by where the path lies: the Library folder it is in (the layout's kindOf), App
    // for a bundle, else Other.
    FindKind kindOf(std::string_view path) const;
    // User in the home, else System.
    FindScope scopeOf(std::string_view path) const;

private:
    // The part of `path` below `base`, or nullopt-like: false when it is not under it.
    static bool below(std::string_view path, std::string_view base, std::string_view& rest);
};

}  // namespace velkin
