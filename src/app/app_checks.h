#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/scan/protected_apps.h"

namespace velkin::app {

// What the window asks of a dropped app before it scans or moves it. The program takes the
// machine's answers; tests stand in for them, so that no test depends on what runs here.
struct AppChecks {
    // Why the app must not be removed, as the user is told, or empty: macOS keeps its own apps
    // inside /System or on a read-only volume. Runs on a worker (it may touch the disk).
    std::function<std::string(const std::string& appPath)> protectedReason;
    // Whether the app runs now: on macOS an app of its identifier in the system's list of running
    // apps; everywhere a process whose executable lies inside the bundle.
    std::function<bool(const std::string& appPath)> running;
    // Asks the app to quit, as the Dock's Quit does; whether it ends shows in `running`. Empty
    // where the system has no such request: "Quit and Move" is not offered then.
    std::function<void(const std::string& appPath)> askToQuit;
};

AppChecks defaultAppChecks();

// The check itself, given whether `appPath` is on a read-only volume; a drop asks it in the core.
using velkin::protectedReason;
// Whether any of `executables` (absolute paths of running programs) lies inside `appPath`.
bool runsFromBundle(const std::string& appPath, const std::vector<std::string>& executables);

}  // namespace velkin::app
