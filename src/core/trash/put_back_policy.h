#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/error.h"

namespace velkin {

// Where an item known only from its breadcrumb may go back. Anyone who can put a file into the
// Trash can write a breadcrumb on it, so a breadcrumb is a hint of where the item came from,
// never an authority: it may name only a place that a scan lists from, below no folder that
// starts programs, and a folder there that is the user's own (checked on the folder opened, see
// breadcrumbFolderAllowed). What the journal recorded needs none of this: the mover wrote it.

struct ScanPlaces {
    std::string home;                           // clean; empty when unknown
    std::vector<std::string> libraryRoots;      // besides ~/Library
    std::vector<std::string> applicationRoots;  // besides ~/Applications
};

// Refuses `dest` (an absolute, clean path) unless it lies below ~/Library, ~/Applications or one
// of the roots, and unless no element of it below the root names a folder whose contents start
// programs (LaunchAgents, LaunchDaemons, StartupItems, PrivilegedHelperTools, login items),
// compared without regard to case as the Mac's volumes compare names.
Error breadcrumbPlaceAllowed(const std::string& dest, const ScanPlaces& places);

// Refuses `dest` unless its folder (status `st`, of the very folder opened to put it into)
// belongs to `uid` and no one else may write into it, or only under the sticky bit.
Error breadcrumbFolderAllowed(const std::string& dest, const struct stat& st, uid_t uid);

}  // namespace velkin
