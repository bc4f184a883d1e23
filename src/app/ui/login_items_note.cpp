/*
 * Shapes the data for the login-items part of a move's summary. movedApps() reduces the items sent
 * to those that really moved, one entry per app, and loginItemsNote() turns the result of the look
 * into lines for the user. The two defaults give the Mac's store and settings page, and empty
 * values on other systems.
 */
#include "app/ui/login_items_note.h"

#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <unordered_set>

namespace velkin::app {

std::string defaultBackgroundStoreDir()
{
#if defined(__APPLE__)
    return "/private/var/db/com.apple.backgroundtaskmanagement";
#else
    return {};
#endif
}

std::function<void()> defaultOpenLoginItems()
{
#if defined(__APPLE__)
    return [] {
        QDesktopServices::openUrl(
            QUrl(QStringLiteral("x-apple.systempreferences:com.apple.LoginItems-Settings.extension")));
    };
#else
    return {};
#endif
}

std::vector<MovedApp> movedApps(const std::vector<MoveItem>& sent, const MoveOutcome& outcome)
{
    const std::unordered_set<std::string> moved(outcome.moved.begin(), outcome.moved.end());
    std::vector<MovedApp> apps;
    for (const MoveItem& item : sent) {
        // Items without an app and items that did not move are skipped, so an app none of whose
        // items moved gets no entry.
        if (item.app.empty() || !moved.contains(item.path)) {
            continue;
        }
        // Apps keep the order they first appear in: sent A/x, B/y, A/z with B/y not moved gives
        // one entry, A, with x and z.
        auto it = std::find_if(apps.begin(), apps.end(),
                               [&item](const MovedApp& a) { return a.name == item.app; });
        if (it == apps.end()) {
            apps.push_back({.name = item.app, .owner = {}});
            // push_back may move the vector's storage, so the iterator is taken afresh.
            it = apps.end() - 1;
        }
        it->owner.paths.push_back(item.path);
    }
    return apps;
}

QString loginItemsNote(const StillListed& listed)
{
    QStringList lines;
    for (const std::string& name : listed.names) {
        lines << QStringLiteral("macOS still lists %1 under Login Items & Extensions; it goes when "
                                "the Trash is emptied, or switch it off now.")
                     .arg(QString::fromStdString(name));
    }
    // A failed look is added after the names, not instead of them.
    if (listed.couldNotLook) {
        lines << (listed.couldNotLook.isPermission()
                      ? QStringLiteral("Velkin could not look at what macOS lists under Login "
                                       "Items & Extensions: that needs Full Disk Access.")
                      : QStringLiteral("Velkin could not look at what macOS lists under Login "
                                       "Items & Extensions: %1.")
                            .arg(QString::fromStdString(listed.couldNotLook.message())));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace velkin::app
