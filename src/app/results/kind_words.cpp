/*
 * Turns a find's kind, scope and path into the words shown for it, and measures how wide a column
 * those words need. Both kindWords overloads end in the same two steps, kindOnly for the noun and
 * withScope for the suffix; the text overload first maps stored labels back to enum values.
 * allKindWords runs the same path over sample inputs, so kindColumnWidth measures exactly what can
 * be shown.
 */
#include "app/results/kind_words.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <algorithm>
#include <array>

namespace velkin::app {

namespace {

// A kind left out here is not recognised from its label and is not measured for the column.
constexpr std::array kAllKinds = {
    FindKind::App,  FindKind::Prefs,  FindKind::Support, FindKind::Container,
    FindKind::Cache, FindKind::Log,   FindKind::Helper,  FindKind::Tool,
    FindKind::Setting, FindKind::Other, FindKind::Receipt, FindKind::HomebrewRecord,
};

bool contains(std::string_view path, std::string_view part)
{
    return path.find(part) != std::string_view::npos;
}

QString kindOnly(FindKind kind, std::string_view path)
{
    switch (kind) {
        case FindKind::Prefs:
            return QStringLiteral("Preferences");
        case FindKind::Support:
            return QStringLiteral("App data");
        case FindKind::Receipt:
            return QStringLiteral("Installer receipt");
        case FindKind::Other:
            // The two folders the layout files under Other that people know by what they hold.
            if (contains(path, "/Saved Application State/")) {
                return QStringLiteral("Saved window state");
            }
            if (contains(path, ".ApplicationRecentDocuments/")) {
                return QStringLiteral("Recent documents");
            }
            return QStringLiteral("Other");
        default:
            return QString::fromLatin1(label(kind));
    }
}

QString withScope(QString kind, FindKind k, FindScope scope)
{
    // Bundle scope and the app itself get no suffix; Prefs with User scope gives "Preferences (…)"
    // with the scope's label inside.
    if (scope == FindScope::Bundle || k == FindKind::App) {
        return kind;
    }
    return kind + QStringLiteral(" (") + QString::fromLatin1(label(scope)) + QLatin1Char(')');
}

}  // namespace

QString kindWords(FindKind kind, FindScope scope, std::string_view path)
{
    return withScope(kindOnly(kind, path), kind, scope);
}

QString kindWords(std::string_view kindLabel, std::string_view scopeLabel, std::string_view path)
{
    const auto kind = std::find_if(kAllKinds.begin(), kAllKinds.end(),
                                   [&](FindKind k) { return kindLabel == label(k); });
    FindScope scope = FindScope::Bundle;
    for (const FindScope s : {FindScope::User, FindScope::System}) {
        if (scopeLabel == label(s)) {
            scope = s;
        }
    }
    // An unknown kind, or a scope text that is neither User's nor System's label, falls back to
    // the core's wording; an empty scope text counts as Bundle.
    if (kind == kAllKinds.end() || (scope == FindScope::Bundle && !scopeLabel.empty())) {
        return QString::fromStdString(velkin::kindLabel(kindLabel, scopeLabel));
    }
    return kindWords(*kind, scope, path);
}

// Only Other looks at the path, so one sample per branch of kindOnly is enough, and repeats are
// dropped. A new path test there needs a sample here.
QStringList allKindWords()
{
    QStringList words;
    for (const FindKind kind : kAllKinds) {
        for (const std::string_view path :
             {std::string_view("/"), std::string_view("/Saved Application State/x"),
              std::string_view("/x.ApplicationRecentDocuments/x")}) {
            for (const FindScope scope : {FindScope::Bundle, FindScope::User, FindScope::System}) {
                const QString text = kindWords(kind, scope, path);
                if (!words.contains(text)) {
                    words.append(text);
                }
            }
        }
    }
    return words;
}

// At least 120: a widest text of 100 gives 114, so 120; one of 130 gives 144. The cache has no
// lock, so calls must stay on one thread.
int kindColumnWidth(const QFont& font)
{
    // Painting asks for every row, on the UI thread: measured once per font.
    static QHash<QString, int> widths;
    const QString key = font.key();
    if (const auto it = widths.constFind(key); it != widths.constEnd()) {
        return *it;
    }
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& text : allKindWords()) {
        widest = std::max(widest, fm.horizontalAdvance(text));
    }
    // The cell's text insets (4 each side) and a little air.
    const int width = std::max(120, widest + 2 * 4 + 6);
    widths.insert(key, width);
    return width;
}

}  // namespace velkin::app
