#pragma once

#include "chooser.h"

namespace velkin::sandboxfs {

// The chooser registered with setFolderChooser, or an empty function when there is none.
FolderChooser registeredFolderChooser();

}  // namespace velkin::sandboxfs
