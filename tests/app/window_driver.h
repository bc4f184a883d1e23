#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QUrl>

class QWidget;

namespace velkin::testing {

// Drags `urls` over `window` and drops them, as a file manager would, then lets the queued
// drop handler run. Returns whether the window accepted the drag.
bool dropUrls(QWidget* window, const QList<QUrl>& urls);
QList<QUrl> fileUrls(const QStringList& paths);

struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon;

    friend bool operator==(const Shown&, const Shown&) = default;
};
// For QCOMPARE's failure messages.
char* toString(const Shown& shown);

// The dialog open over `window` now, if any.
QMessageBox* openDialog(QWidget* window);
// Closes the dialogs one by one with OK, in the order they come up, and tells what they said.
QList<Shown> closeDialogs(QWidget* window);

}  // namespace velkin::testing
