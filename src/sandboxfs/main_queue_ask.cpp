#include "main_queue_ask.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace velkin::sandboxfs {

namespace {

// Shared by the asking thread and the main queue, either of which may finish with it first.
struct Request {
    std::mutex mutex;
    std::condition_variable_any answered;
    bool done = false;
    bool abandoned = false;
    std::optional<std::string> chosen;
    std::function<void()> close;  // touched on the main queue only
};

}  // namespace

std::optional<std::string> askOnMainQueue(const MainQueuePanel& panel, std::stop_token stop)
{
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    auto request = std::make_shared<Request>();
    panel.post([request, show = panel.show] {
        {
            std::lock_guard lock(request->mutex);
            if (request->abandoned) {
                return;
            }
        }
        request->close = show([request](std::optional<std::string> chosen) {
            std::lock_guard lock(request->mutex);
            request->chosen = std::move(chosen);
            request->done = true;
            request->answered.notify_all();
        });
    });

    std::unique_lock lock(request->mutex);
    request->answered.wait(lock, stop, [&] { return request->done; });
    if (request->done) {
        return std::move(request->chosen);
    }
    request->abandoned = true;
    lock.unlock();
    // Queued behind the showing, so a panel on its way is closed as soon as it is up.
    panel.post([request] {
        bool open = false;
        {
            std::lock_guard lock(request->mutex);
            open = !request->done;
        }
        if (open && request->close) {
            request->close();
        }
    });
    return std::nullopt;
}

}  // namespace velkin::sandboxfs
