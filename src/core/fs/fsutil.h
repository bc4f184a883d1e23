#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>

#include "core/error.h"

namespace velkin {

// True when a status query that follows links succeeds; dangling links and paths that cannot
// be examined give false.
bool pathExists(const std::string& path);
// Where links lead `path` (realpath), or empty when it does not resolve. Looks at no file's
// content, so a path naming a FIFO or a device is harmless.
std::string resolvedPath(const std::string& path);

// Where links lead the longest leading part of `path` that resolves, with the rest of `path`
// after it; `path` itself when no part resolves. For paths to files that may be gone.
std::string resolvedLeading(const std::string& path);

// True when names in the folder `path` compare without regard to case: on macOS the volume's
// answer (pathconf _PC_CASE_SENSITIVE, the usual volumes ignore case), on Linux the folder's own
// (ext4 and f2fs fold case per folder, the casefold attribute that `chattr +F` sets, which
// folders made in it inherit); false where that cannot be asked, or the path cannot be examined.
bool volumeIgnoresCase(const std::string& path);

// The folder at `path` carries Linux's casefold attribute (FS_CASEFOLD_FL); false elsewhere.
bool folderFoldsCase(const std::string& path);

// When an item and everything in it last changed: the newest modification or status change
// time among them, links looked at as themselves.
struct NewestChange {
    time_t time = 0;
    // False when some part could not be examined (an unreadable folder, an entry that could
    // not be looked at, one gone meanwhile): the time is then only a lower bound.
    bool whole = true;
};

// Lets a caller watch a size walk and stop it. The members may be left empty, and then cost
// nothing measurable.
struct SizeWalkControl {
    // Checked as the walk goes; once a stop is requested the walk ends with errCancelled.
    std::stop_token stop;
    // Called on the calling thread every few thousand entries with the bytes and entries
    // counted so far in this walk.
    std::function<void(int64_t bytes, int64_t entries)> progress;
    // When set, the same walk also tells when what it measures last changed (the root by its
    // own times, never a link's target's). Written when the walk returns a size.
    NewestChange* newest = nullptr;
};

// Bytes in the file or tree at `path`. Links below the root are counted as themselves and never
// followed; unreadable subtrees are skipped silently. A file with several hard links in the tree
// counts once for each of its names (as `du -l` counts), so a sum never depends on the order of
// the walk. Fails only when `path` itself cannot be examined, with errCancelled when
// `control.stop` was requested, and ("measure <path>: too many open files") when the process
// runs out of descriptors even after the walk gave back all it could: never a short sum.
//
// Large trees are walked by the calling thread and, while the machine has a core to spare, one
// helper thread, which has ended when the call returns. Safe to call from several threads at
// once.
std::expected<int64_t, Error> dirOrFileSize(const std::string& path,
                                            const SizeWalkControl& control = {});

}  // namespace velkin
