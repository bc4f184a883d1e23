#pragma once

#include <QString>
#include <string>
#include <vector>

#include "core/system/still_listed.h"
#include "core/trash/trash.h"

namespace velkin::app {

#include <functional>

// Where macOS keeps its background-items store on Apple builds; elsewhere empty (not looked at).
std::string defaultBackgroundStoreDir();
// Opens System Settings at Login Items & Extensions on Apple builds; elsewhere empty, and the
// summary offers no button for it.
std::function<void()> defaultOpenLoginItems();

// The apps of a move with what of each moved (MoveItem::app groups them): the paths a record
// of the store may still name, and the apps' identifiers as given (label → identifiers).
std::vector<MovedApp> movedApps(const std::vector<MoveItem>& sent, const MoveOutcome& outcome);

// The lines for the move's summary: each app the store still lists, or that Velkin could not
// look; empty when there is nothing to say.
QString loginItemsNote(const StillListed& listed);

}  // namespace velkin::app
