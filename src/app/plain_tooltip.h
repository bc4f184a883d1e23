#pragma once

#include <QString>

namespace velkin::app {

// A tooltip that shows `text` (a name from the disk, the journal or a breadcrumb) as it is. Qt
// takes a tooltip that looks like markup for markup, so such text comes back as markup that
// shows it literally, its line breaks kept; any other text comes back unchanged.
QString plainToolTip(const QString& text);

}  // namespace velkin::app
