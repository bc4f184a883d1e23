#pragma once

namespace velkin::app {

// What the window is doing: one job at a time, or none.
enum class JobState {
    Idle,
    Scanning,          // a drop's scan
    FindingLeftovers,  // the search for leftovers of deleted apps
    Rechecking,        // whose the ticked leftovers are, just before their move
    QuittingApps,      // "Quit and Move" waiting for the apps to end
    Moving,
};

}  // namespace velkin::app
