#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace velkin::app {

// The program's icon for its windows, at 16, 32 and 64 pixels. (On macOS the application's
// icon is the bundle's, made from the full artwork, icon/icon.png.)
QIcon appIcon();
// The header's 140-unit image, drawn at 140 pixels and, for screens with a device pixel ratio
// above 1, at 280.
QPixmap headerImage(qreal devicePixelRatio);

// The block at the top of the window: the family line, `titleText` in bold below it, then the
// icon at 140 units, all centred. Each call builds new widgets.
QWidget* makeHeader(const QString& titleText);

// The drop prompt: bold, centred, in the link colour, wrapped at word boundaries.
QLabel* makeDropLabel(const QString& dropText);
// The note above the buttons: plain, centred, in the placeholder colour, wrapped.
QLabel* makeInfoLabel(const QString& infoText);

}  // namespace velkin::app
