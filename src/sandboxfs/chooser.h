#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkin::sandboxfs {

// Shows a folder chooser with `message`, opening at `startDir` when it is not empty. Returns the
// chosen folder's path, or nothing when the user cancelled. It may be called from any thread;
// the implementation shows the chooser on the UI thread and waits there.
using FolderChooser =
    std::function<std::optional<std::string>(std::string_view message, std::string_view startDir)>;

// Registers the chooser that the portable folder bridge shows. The application registers one at
// start-up; without one, every request counts as cancelled. On Apple builds the system's panel
// is used and this registration is ignored.
void setFolderChooser(FolderChooser chooser);

}  // namespace velkin::sandboxfs
