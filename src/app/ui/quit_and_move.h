#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/app_checks.h"
#include "core/trash/trash.h"

namespace velkin::app {

// "Quit and Move": each running app is asked to quit, as the Dock's Quit asks, and is then
// looked at again on a timer until it no longer runs or `limit` is over. `done` gets the apps
// still running then (none: all quit). The running check is polled before the limit is looked
// at, so an app that has quit is never taken for one that did not.
class QuitWait : public QObject {
public:
    struct App {
        QString name;
        std::string path;
        std::string label;  // MoveItem::app of its items
    };
    using Done = std::function<void(const std::vector<App>& stillRunning)>;

    QuitWait(std::vector<App> apps, AppChecks checks, std::chrono::milliseconds limit, Done done,
             QObject* parent);

private:
    void poll();

    std::vector<App> apps_;
    AppChecks checks_;
    std::chrono::steady_clock::time_point deadline_;
    Done done_;
    QTimer timer_;
};

// The items of `items` that belong to none of `apps`: what still moves when those did not quit.
std::vector<MoveItem> withoutApps(std::vector<MoveItem> items,
                                  const std::vector<QuitWait::App>& apps);

// "Lanternfish did not quit within 10 seconds, so nothing of it was moved. ..."
QString notQuitText(const std::vector<QuitWait::App>& apps, std::chrono::milliseconds limit);

}  // namespace velkin::app
