#pragma once

#include <cstddef>
#include <string>

namespace velkin {

// What the system's privacy protection lets Velkin read. On the Mac, without Full Disk Access,
// listing the Trash and other apps' data is refused with EPERM (renaming into the Trash is not);
// elsewhere EPERM on a folder's listing is as rare, and said in the same place.
enum class FullDiskAccess {
    Granted,  // a place only that access opens could be listed
    Refused,  // refused with EPERM
    Unknown,  // none of those places could tell (missing, or another error)
};

// Lists, as the scan would, the places only Full Disk Access opens: `<home>/.Trash`, then
// `<home>/Library/Safari`. Cheap: one open of each at most. Goes through the sysfs seam, so tests
// refuse it with a fault (OpenDirAt, EPERM).
FullDiskAccess fullDiskAccess(const std::string& home);

// Whether opening the folder `dir` for its listing is refused by privacy protection (EPERM).
bool listingRefused(const std::string& dir);

// The notice above the list after a scan met `folders` folders of the Library it could not read.
std::string refusedFoldersNotice(size_t folders);
// The same once every one of them may be read.
inline constexpr const char* kRefusedFoldersReadable =
    "Velkin may look in those folders of your Library now: drop the app again to see "
    "everything.";

}  // namespace velkin
