#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

class QObject;

namespace velkin::app {

// Runs `fn` on `target`'s thread through its event queue, as QMetaObject::invokeMethod with a
// queued connection does. Safe from any thread.
void postTo(QObject* target, std::function<void()> fn);

// One thread of the window's own, running one body of work and handing what it produces back
// to the UI thread. It runs below the UI thread's priority (a utility QoS class on macOS).
//
// The body gets a stop token and an outbox. What it posts to the outbox runs later on the UI
// thread, in the order posted, and only while the Worker is alive: a Worker destroyed (or a
// window closed) leaves nothing behind that could reach into it. The body must own everything
// it uses; it may outlive the Worker (see ~Worker).
class Worker {
public:
    // Longest wait of the destructor for a body that does not answer its stop.
    static constexpr std::chrono::milliseconds kJoinLimit{500};

    class Outbox {
    public:
        // Thread-safe. Dropped once the Worker is gone.
        void post(std::function<void()> fn) const;

    private:
        friend class Worker;
        struct Shared;
        std::shared_ptr<Shared> shared_;
    };

    using Body = std::function<void(std::stop_token stop, const Outbox& outbox)>;

    // Starts `body` on a new thread at once. Make and destroy it on the UI thread.
    explicit Worker(Body body);
    // Asks the body to stop and waits for it at most kJoinLimit; a body still busy then (stuck
    // in a system call, say) finishes on its own, and whatever it posts is dropped.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void requestStop();
    // True once the body has returned.
    bool finished() const;

    // Bodies, of all Workers of the process, that have not returned yet. Lets the program end
    // without running its static destructors under a body still out, and tests wait for one.
    static int running();

private:
    Outbox outbox_;
    std::unique_ptr<QObject> inbox_;
    std::jthread thread_;
};

}  // namespace velkin::app
