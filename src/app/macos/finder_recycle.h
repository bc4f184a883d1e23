#pragma once

#include "core/trash/finder_recycle.h"

namespace velkin::app {

// Finder's own way into the Trash: -[NSWorkspace recycleURLs:completionHandler:] for one item,
// asked on a queue of its own (the system answers on the queue that asked, never the main one,
// so a window waiting for the move cannot hold it up) and waited for up to a minute; the path
// the answer's newURLs gives, or why not (errRecycleUnknown when no answer came). Apple builds
// only.
FinderRecycle workspaceRecycle();

}  // namespace velkin::app
