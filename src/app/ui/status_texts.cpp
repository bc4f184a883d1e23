/*
 * Turns counts, sizes and names into the sentences the window shows, without keeping any state.
 * The functions build on each other, so a change to a shared one such as pluralText or
 * hiddenTickedText shows up in several sentences. Where there is nothing to say, some return an
 * empty string. Some texts begin or end with a blank line, so a caller can join them to others
 * without adding a separator.
 */
#include "app/ui/status_texts.h"

#include <QFileInfo>

#include "app/ui/list_footer.h"
#include "core/format.h"

namespace velkin::app {

namespace {

QString countText(qint64 n, const char* one, const char* many)
{
    return groupedNumber(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

}  // namespace

QString scanningText(const ScanJob::Progress& p)
{
    QString text =
        QStringLiteral("Scanning ") + QFileInfo(QString::fromStdString(p.appPath)).fileName();
    // `bundle` counts from 0, so bundle 1 with 3 bundles reads "(2 of 3)". A single bundle gets no
    // count.
    if (p.bundles > 1) {
        text += QStringLiteral(" (%1 of %2)").arg(p.bundle + 1).arg(p.bundles);
    }
    // Until something is found, an ellipsis stands in place of "0 items" and a size.
    if (p.items == 0) {
        return text + QStringLiteral("\u2026");
    }
    return text + QStringLiteral(": ") + countText(p.items, "item", "items") +
           QStringLiteral(", ") + QString::fromStdString(formatBytes(p.bytes));
}

QString orphansText(const ScanProgress& p)
{
    QString text = QStringLiteral("Looking for leftovers of deleted apps");
    if (p.items == 0) {
        return text + QStringLiteral("\u2026");
    }
    return text + QStringLiteral(": ") + countText(p.items, "item", "items") +
           QStringLiteral(", ") + QString::fromStdString(formatBytes(p.bytes));
}

QString ownedText(const QStringList& owned)
{
    if (owned.isEmpty()) {
        return {};
    }
    // Begins with a blank line so that it can directly follow other text, then gives each entry
    // its own line.
    return QStringLiteral("\n\nLeft in place, no longer a leftover:\n") +
           owned.join(QLatin1Char('\n'));
}

// Only exactly 1 takes the singular, so 0 reads "0 items".
QString pluralText(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(groupedNumber(n), QLatin1String(n == 1 ? one : many));
}

QString moveQuestionText(qint64 dropped, const QStringList& identifiers, size_t items,
                         int64_t bytes)
{
    constexpr qsizetype kNamed = 3;
    // Up to three identifiers are all named; from four on, two are named and the rest counted.
    // Four give "a, b and 2 more", so "and 1 more" never appears.
    QString named = identifiers.mid(0, identifiers.size() > kNamed ? kNamed - 1 : kNamed)
                        .join(QStringLiteral(", "));
    if (identifiers.size() > kNamed) {
        named += QStringLiteral(" and %1 more").arg(identifiers.size() - (kNamed - 1));
    }
    const QString what = QStringLiteral("%1 (%2)").arg(
        pluralText(static_cast<qint64>(items), "item", "items"),
        QString::fromStdString(formatBytes(bytes)));
    // No identifiers means no leftovers, so only the apps are mentioned. The cases below cover
    // leftovers alone and then both together.
    if (identifiers.isEmpty()) {
        return QStringLiteral("Move %1 of %2 to the Trash?")
            .arg(what, pluralText(dropped, "app", "apps"));
    }
    if (dropped == 0) {
        return QStringLiteral("Move %1, leftovers of deleted apps (%2), to the Trash?")
            .arg(what, named);
    }
    return QStringLiteral("Move %1 of %2, and leftovers of deleted apps (%3), to the Trash?")
        .arg(what, pluralText(dropped, "app", "apps"), named);
}

QString hiddenTickedText(size_t hidden)
{
    if (hidden == 0) {
        return {};
    }
    return QStringLiteral("%1 %2 hidden by the filter and will stay.\n\n")
        .arg(pluralText(static_cast<qint64>(hidden), "ticked item", "ticked items"),
             hidden == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

QString nothingTickedText(size_t hidden)
{
    if (hidden == 0) {
        return QStringLiteral("Tick the items you want to move to the Trash.");
    }
    // Trimming drops the blank line that hiddenTickedText ends with, so the advice follows in the
    // same paragraph: "1 ticked item is hidden by the filter and will stay. Clear the filter to
    // move them, ..."
    return hiddenTickedText(hidden).trimmed() +
           QStringLiteral(" Clear the filter to move them, or tick items that are shown.");
}

QString moveSheetInfo(const QStringList& running)
{
    QString info = QStringLiteral("You can put them back with Put Back\u2026");
    if (!running.isEmpty()) {
        // The warning goes in front of the undo hint, with a blank line between them. The names
        // are filled in by the same arg call as the other words, so a "%2" inside an app's name
        // stays as it is.
        info = QStringLiteral("%1 %2 running. Quit %3 first, or what is moved may be used or "
                              "made again while it runs.\n\n")
                   .arg(running.join(QStringLiteral(", ")),
                        running.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                        running.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
               info;
    }
    return info;
}

QString administratorText(size_t items, bool canAsk)
{
    if (items == 0) {
        return {};
    }
#ifdef __APPLE__
    const QString system = QStringLiteral("macOS");
#else
    const QString system = QStringLiteral("the system");
#endif
    // Noun and verb both change with the number, so each case has its own wording.
    const QString who = items == 1 ? QStringLiteral("1 item belongs to the system")
                                   : QStringLiteral("%1 items belong to the system").arg(items);
    if (canAsk) {
        // The arg call binds tighter than the +, so it fills in this literal only and leaves `who`
        // untouched.
        return who + QStringLiteral(": %1 will ask for an administrator's approval").arg(system);
    }
    return who + QStringLiteral(": nothing here can ask for an administrator's approval, so %1 "
                                "will stay")
                     .arg(items == 1 ? QStringLiteral("it") : QStringLiteral("they"));
}

QString leftoversHeadingText(qint64 apps)
{
    return QStringLiteral("Leftovers of ") + pluralText(apps, "removed app", "removed apps");
}

}  // namespace velkin::app
