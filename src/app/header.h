#pragma once

#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

namespace velkin::app {

// The program's icon, embedded as the resource ":/icon.png".
QIcon appIcon();

// The block at the top of the window: the family line, `titleText` in bold below it, then the
// icon at 140 units, all centred. Each call builds new widgets.
QWidget* makeHeader(const QString& titleText);

// The drop prompt: bold, centred, in the link colour, wrapped at word boundaries.
QLabel* makeDropLabel(const QString& dropText);
// The note above the buttons: plain, centred, in the placeholder colour, wrapped.
QLabel* makeInfoLabel(const QString& infoText);

}  // namespace velkin::app
