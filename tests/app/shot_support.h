// What the screenshot tools share: a settled grab of a window and the dark appearance.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace velkin::testing {

// Lets the event loop run for `ms`, so that what was asked for is drawn.
void settle(int ms = 400);

// A PNG of `window`'s frame (and `extra`, a popup beside it) once it has settled; says so.
bool shoot(QWidget& window, const QString& file, QRect extra = {});

// As macOS's dark appearance gives it: dark window and list, light text, a bright link; Fusion,
// which draws with the palette. Only when VELKIN_SHOTS_DARK=1.
void useShotsAppearance();

}  // namespace velkin::testing
