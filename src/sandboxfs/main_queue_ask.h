#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace velkin::sandboxfs {

// A folder panel that opens on a main queue without holding it: AppKit's, shown with a
// completion handler. The worker that asks never runs AppKit itself.
struct MainQueuePanel {
    using Answer = std::function<void(std::optional<std::string> chosen)>;
    // Runs a function later on the main queue and returns at once (dispatch_async).
    std::function<void(std::function<void()>)> post;
    // On the main queue: opens the panel, which calls `answer` there exactly once when it ends
    // (the folder chosen, or none), and returns what closes it early (which answers too).
    std::function<std::function<void()>(Answer answer)> show;
};

// Asks from a thread other than the main one and waits for the panel's answer or for `stop`,
// whichever comes first. Once stopped it returns no folder at once and leaves the main queue to
// tidy up: a panel not shown yet never opens, one open is closed. The main queue may be busy
// waiting for this very thread meanwhile (a window being closed): nothing here waits for it.
std::optional<std::string> askOnMainQueue(const MainQueuePanel& panel, std::stop_token stop);

}  // namespace velkin::sandboxfs
