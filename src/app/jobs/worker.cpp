#include "app/jobs/worker.h"

#if defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velkin::app {

namespace {

std::atomic<int> runningBodies{0};

// Work the user waits for but does not watch: where cores are scarce, the UI thread goes
// first, so the window keeps answering while a scan walks a large tree.
void lowerThisThreadsPriority()
{
#if defined(__APPLE__)
    pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#elif defined(__linux__)
    // Linux gives each thread a nice value of its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
#endif
}

// Held while a function is handed to Qt's event queue and taken once more before it runs. Qt
// does this hand-over safely with its own locks, but a Qt not built for ThreadSanitizer hides
// them from it; this one lets the race detector see the order that is really there.
std::mutex& handOver()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Shared by the Worker (UI thread) and its body. `inbox` is the UI-thread object that posted
// functions are delivered to; it is cleared, under the lock, before the Worker lets go of it,
// so a post either reaches a live inbox or is dropped. `ui` is read and written on the UI
// thread only: a function posted before the Worker went away still finds it closed.
struct Worker::Outbox::Shared {
    struct UiSide {
        bool open = true;
        int delivering = 0;  // deliveries running now, on the UI thread's stack
    };

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QObject* inbox = nullptr;
    std::shared_ptr<UiSide> ui = std::make_shared<UiSide>();
};

void postTo(QObject* target, std::function<void()> fn)
{
    std::lock_guard lock(handOver());
    QMetaObject::invokeMethod(
        target,
        [fn = std::move(fn)] {
            {
                std::lock_guard seen(handOver());
            }
            fn();
        },
        Qt::QueuedConnection);
}

void Worker::Outbox::post(std::function<void()> fn) const
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->inbox == nullptr) {
        return;
    }
    postTo(shared_->inbox, [ui = shared_->ui, fn = std::move(fn)] {
        if (ui->open) {
            ++ui->delivering;
            fn();
            --ui->delivering;
        }
    });
}

Worker::Worker(Body body) : inbox_(std::make_unique<QObject>())
{
    outbox_.shared_ = std::make_shared<Outbox::Shared>();
    outbox_.shared_->inbox = inbox_.get();
    ++runningBodies;
    thread_ = std::jthread([body = std::move(body), outbox = outbox_](std::stop_token stop) {
        lowerThisThreadsPriority();
        body(stop, outbox);
        {
            std::lock_guard lock(outbox.shared_->mutex);
            outbox.shared_->finished = true;
        }
        outbox.shared_->done.notify_all();
        --runningBodies;
    });
}

Worker::~Worker()
{
    requestStop();
    const auto ui = outbox_.shared_->ui;
    ui->open = false;
    bool finished = false;
    {
        std::unique_lock lock(outbox_.shared_->mutex);
        outbox_.shared_->inbox = nullptr;
        finished = outbox_.shared_->done.wait_for(lock, kJoinLimit,
                                                  [this] { return outbox_.shared_->finished; });
    }
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();
    }
    // Deleting the inbox drops the functions still queued for it. A delivery to it may be
    // running further up the stack (a posted function that ends the job): then it goes later.
    if (ui->delivering > 0) {
        inbox_.release()->deleteLater();
    }
}

void Worker::requestStop()
{
    thread_.request_stop();
}

bool Worker::finished() const
{
    std::lock_guard lock(outbox_.shared_->mutex);
    return outbox_.shared_->finished;
}

int Worker::running()
{
    return runningBodies.load();
}

}  // namespace velkin::app
