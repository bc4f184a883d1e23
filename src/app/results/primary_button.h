#pragma once

class QPushButton;

namespace velkin::app {

// The look of the button that does a view's work, shared by the window and the Put Back view:
// the default button, drawn in the highlight colours while enabled. Disabled, it keeps the
// style's own disabled look, so it never looks available when it is not. The colours follow
// live changes of the palette (light and dark appearance).
void makePrimary(QPushButton* button);

}  // namespace velkin::app
