#pragma once

#include <QList>
#include <QRect>

class QWidget;

namespace velkin::app {

// Where a window whose frame (title bar and borders included) was `saved` goes now, given the
// available areas of the screens there are: onto the screen it overlaps most, shrunk to what
// that screen has and moved until all of it is on it; onto `fallback` (the primary screen's),
// centred, when it overlaps none. So the title bar is always within reach, also after a
// screen was unplugged or made smaller.
QRect placedFrame(const QRect& saved, const QList<QRect>& screens, const QRect& fallback);

// Puts `window` where it was when it last closed (QSettings, "window/frame"), placed by
// placedFrame on the screens there are now; false, leaving it alone, when nothing usable was
// saved. Call it before the window is shown.
bool restoreFrame(QWidget* window);
// Saves the window's frame each time it closes.
void rememberFrame(QWidget* window);

}  // namespace velkin::app
