#include "core/fs/paths.h"
#include "grant.h"
#include "probe.h"
#include "registry.h"
#include "sandboxfs.h"

namespace velkin::sandboxfs {

Error WithFolderWriteAccess(std::string_view targetDir, std::string_view startDir,
                            const FolderAction& fn)
{
    if (targetDir.empty()) {
        return Error::make("empty targetDir");
    }
    auto absTarget = absPath(targetDir);
    if (!absTarget) {
        return absTarget.error();
    }
    // The probe is repeated because a folder can stop being writable during the run.
    if (isAllowed(*absTarget) && !canWriteToDir(*absTarget)) {
        return fn(*absTarget);
    }
    return withFolderWriteAccess(*absTarget, startDir, fn);
}

}  // namespace velkin::sandboxfs
