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
// The note above the buttons: plain, centred, wrapped, in the placeholder colour made to
// contrast at least 4.5:1 with the window's background (readableOn), also after a change of
// appearance.
QLabel* makeInfoLabel(const QString& infoText);

// The header once results are listed, on one line for the toolbar: the icon at twice the
// text's height, `titleText` in bold and `dropText` in the link colour.
QWidget* makeCompactHeader(const QString& titleText, const QString& dropText);

}  // namespace velkin::app
