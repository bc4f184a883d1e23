#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/trash/trash_folder.h"

namespace velkin {

// The Trash that macOS keeps on every volume but the home's: <mount point>/.Trashes/<uid>.

// The mount point of the volume that holds `path` (an absolute, clean path to an entry whose
// device is `device`): the topmost folder above it on the same device, found without following
// links.
std::expected<std::string, Error> mountPointOf(const std::string& path, uint64_t device);

// Opens the user's Trash folder on the volume mounted at `mountPoint`. ".Trashes" is made (mode
// 01333) only when it is missing and the volume's root is writable; the user's folder in it is
// made 0700. A ".Trashes" or user folder that is a link, is not a folder, or belongs to someone
// else (".Trashes" may belong to root) is refused. Every refusal reads "the volume <name> has no
// Trash that Velkin may use" with the reason as its cause.
std::expected<TrashFolder, Error> openVolumeTrash(const std::string& mountPoint, uid_t uid);

// The folder openVolumeTrash opens, without looking at the disk.
std::string volumeTrashPath(const std::string& mountPoint, uid_t uid);

// Whether a record's Trash on another volume is one: `mountPoint` must be a volume mounted now
// (as mountPoints lists it) whose device is `device`, with a Trash that openVolumeTrash would
// take as it is. A record alone never makes a folder a volume, nor <folder>/.Trashes/<uid> a
// Trash.
Error checkRecordedVolume(const std::string& mountPoint, uint64_t device, uid_t uid);

struct VolumeTrash {
    std::string mountPoint;
    std::string path;  // <mount point>/.Trashes/<uid>
    uint64_t device = 0;
};

// The user's Trash folders on the volumes mounted now that openVolumeTrash would take as they
// are, found without making any; one per folder, however often its volume is mounted.
std::vector<VolumeTrash> existingVolumeTrashes(uid_t uid);

// Where the user's trashed items lie: `home`'s .Trash (none for an empty home), then the
// volumes' folders of existingVolumeTrashes.
std::vector<std::string> trashFolders(const std::string& home, uid_t uid);

}  // namespace velkin
