#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

#include "core/library/layout.h"

class QFont;

namespace velkin::app {

// A find's kind in the words people use, for the window only: "Support" reads "App data",
// "Prefs" "Preferences", a saved state "Saved window state". The stored words (`label`) stay
// what velkin-scan's JSON and the journal keep. With a scope: "App data (User)".
QString kindWords(FindKind kind, FindScope scope, std::string_view path);
// The same from the words a journal keeps ("Support", "User"); words it does not know are
// shown as they are.
QString kindWords(std::string_view kindLabel, std::string_view scopeLabel, std::string_view path);

// Every text the kind column can show, for sizing it.
QStringList allKindWords();
// The kind column's width for `font`: the widest of those texts with its insets, never less
// than 120 units.
int kindColumnWidth(const QFont& font);

}  // namespace velkin::app
