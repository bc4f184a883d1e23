#pragma once

#include <string>

#include "core/library/layout.h"

namespace velkin {

// An item an installer's own record names as the app's: a package receipt or a Homebrew cask.
// The scanner measures it and weighs it against the other installed apps like its own finds.
struct InstallerFind {
    std::string path;  // cleaned, absolute on this machine
    FindKind kind;
    FindScope scope;
    bool selected = true;
    std::string reason;  // "installed by the package <id>", "listed by the Homebrew cask <token>"
    std::string package;        // the package whose payload or receipt it is, or empty
    bool byPattern = false;     // a cask's glob matched it: it must carry the app's identity
    bool namedExactly = false;  // a cask names this very path, without a pattern
};

}  // namespace velkin
