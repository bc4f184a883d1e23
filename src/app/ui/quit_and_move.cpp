/*
 * Waits for running apps to quit before a move, and gives what is needed when some did not: the
 * item list without theirs and the text that says so. The constructor sends the quit requests and
 * starts a timer. Each tick drops the apps that are gone, and the first one that finds none left
 * or the deadline past stops the timer and hands the rest to the callback. The callback therefore
 * runs from the event loop, not from the constructor.
 */
#include "app/ui/quit_and_move.h"

#include <QStringList>
#include <algorithm>

namespace velkin::app {

namespace {

constexpr std::chrono::milliseconds kPollEvery{100};

}  // namespace

QuitWait::QuitWait(std::vector<App> apps, AppChecks checks, std::chrono::milliseconds limit,
                   Done done, QObject* parent)
    : QObject(parent),
      apps_(std::move(apps)),
      checks_(std::move(checks)),
      deadline_(std::chrono::steady_clock::now() + limit),
      done_(std::move(done))
{
    for (const App& app : apps_) {
        if (checks_.askToQuit) {
            checks_.askToQuit(app.path);
        }
    }
    timer_.setInterval(kPollEvery);
    connect(&timer_, &QTimer::timeout, this, &QuitWait::poll);
    timer_.start();
}

void QuitWait::poll()
{
    // Without a running check every app counts as quit, so the first poll ends the wait.
    std::erase_if(apps_, [this](const App& app) {
        return !checks_.running || !checks_.running(app.path);
    });
    if (!apps_.empty() && std::chrono::steady_clock::now() < deadline_) {
        return;
    }
    timer_.stop();
    // `done` may delete this object.
    Done done = std::move(done_);
    // A local too, since the callback may still read the list after deleting this object.
    std::vector<App> still = std::move(apps_);
    done(still);
}

std::vector<MoveItem> withoutApps(std::vector<MoveItem> items,
                                  const std::vector<QuitWait::App>& apps)
{
    // The label is what an item and its app have in common, so the match goes by it and not by the
    // app's name or path.
    std::erase_if(items, [&apps](const MoveItem& item) {
        return std::any_of(apps.begin(), apps.end(),
                           [&item](const QuitWait::App& app) { return app.label == item.app; });
    });
    return items;
}

QString notQuitText(const std::vector<QuitWait::App>& apps, std::chrono::milliseconds limit)
{
    QStringList names;
    for (const QuitWait::App& app : apps) {
        names << app.name;
    }
    // Whole seconds, rounded down but at least 1: 2500 ms reads as 2, and 400 ms as 1 rather than
    // 0.
    const auto seconds = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    return QStringLiteral("%1 did not quit within %2 %3, so nothing of %4 was moved. Quit %4 "
                          "yourself and move again, or choose Move Anyway.")
        .arg(names.join(QStringLiteral(", ")), QString::number(seconds),
             seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"),
             apps.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

}  // namespace velkin::app
