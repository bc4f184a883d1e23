#pragma once

#include <string>

#include "core/error.h"

namespace velkin::sandboxfs {

// Name of the file the write probe creates and removes again. When something already has that
// name, the probe uses "<name>.<pid>.<n>" instead.
inline constexpr const char* kProbeFileName = ".sandboxfs_write_test";

// Whether a file can be created in `dir`, which is created first (with missing parents, 0755)
// when it does not exist. Returns the system's refusal unchanged so a permission error stays one.
// The probe creates a new file of its own and removes only that file: nothing that was in `dir`
// before, or that replaced its file meanwhile, is opened, changed or removed.
Error canWriteToDir(const std::string& dir);

}  // namespace velkin::sandboxfs
