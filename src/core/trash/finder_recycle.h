#pragma once

#include <expected>
#include <functional>
#include <string>

#include "core/error.h"

namespace velkin {

// Finder's own way into the Trash (on the Mac, NSWorkspace's recycle), for the one kind of item
// that needs it: an app bundle carrying a system extension, which macOS uninstalls only when it
// sees the app go to the Trash that way. Given the item's path, it gives where the item is now,
// as the system names it, or why it did not move. The app gives it on the Mac
// (app/macos/finder_recycle); elsewhere there is none, and such items move by the mover's own
// rename like any other. errRecycleUnknown means no answer came: what
// became of the item is unknown, as after a crash.
using FinderRecycle = std::function<std::expected<std::string, Error>(const std::string& path)>;

// "the system did not say whether it moved the item" (the completion did not come in time).
extern const Error errRecycleUnknown;

}  // namespace velkin
