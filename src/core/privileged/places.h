#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace velkin::privileged {

// Where the privileged helper may take items from and put them back to: only the places a scan
// lists from, and never one of the folders that hold them.
struct AllowedPlaces {
    std::string home;                // the user's home, from the system's user database
    std::vector<std::string> roots;  // each absolute and clean; items lie strictly below one
};

// The user's ~/Library, and under `systemRoot` ("/" on a real system) /Library, /Applications,
// the installers' places (/usr/local, /opt, /private/etc/paths.d, /private/etc/manpaths.d) and
// the package receipts (/private/var/db/receipts, and /var/db/receipts where /var is no link).
AllowedPlaces allowedPlaces(const std::string& systemRoot, const std::string& home);

// Refuses `path` (absolute and clean) unless it lies strictly below one of the roots, and when
// it is a protected folder: a root itself, a standard folder directly in one (LaunchDaemons,
// Application Support, Preferences, bin, ...), the home or a folder directly in it. Roots match
// byte for byte; the standard names match without regard to case, as a Mac's volume compares
// them, so that no spelling of a protected folder gets through.
Error placeAllowed(const std::string& path, const AllowedPlaces& places);

}  // namespace velkin::privileged
