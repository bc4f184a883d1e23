#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velkin::sandboxfs {

// Returned, as this very value, when the user closes the folder chooser without picking; the
// core's errAccessDeclined, so that the mover knows the answer without knowing us.
inline const Error& ErrUserCancelled = errAccessDeclined;

// The caller's action; it receives the folder that is writable now.
using FolderAction = std::function<Error(const std::string& dir)>;

// Makes sure the process can write into a folder (the target itself, the folder a stored grant
// resolves to, or the folder the user picks in the chooser, whose grant is kept for later runs)
// and runs `fn` with it. Returns what `fn` returns, or why no folder could be had. The access a
// stored grant starts lasts for this thread's AccessRun (access_run.h), or for `fn` alone
// outside one.
Error WithFolderWriteAccess(std::string_view targetDir, std::string_view startDir,
                            const FolderAction& fn);

}  // namespace velkin::sandboxfs
