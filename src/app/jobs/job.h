#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "app/jobs/worker.h"
#include "core/trash/trash.h"

namespace velkin::app {

// What the window's jobs have in common: one Worker running the job's body, cancel, and the
// end handed back to the UI thread. Make, use and destroy a job on the UI thread; destroying it
// waits a little for the worker at most (Worker::kJoinLimit).
class Job {
public:
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Asks the worker to stop; nothing once the job is done.
    void cancel();
    bool cancelled() const { return cancelled_; }
    bool done() const { return done_; }

protected:
    Job() = default;
    ~Job() = default;

    void start(Worker::Body body);

    // On the UI thread, from the worker's last post: marks the job done and calls `handler`,
    // which may destroy the job, so a copy of it runs.
    template <class Handler, class... Args>
    void finish(const Handler& handler, Args&&... args)
    {
        done_ = true;
        const auto copy = handler;
        copy(std::forward<Args>(args)...);
    }

private:
    bool cancelled_ = false;
    bool done_ = false;
    std::unique_ptr<Worker> worker_;
};

// A job's progress, written by its worker and read by the UI thread under a lock. Shared, since
// the worker's body may outlive the job.
template <class Progress>
class SharedProgress {
public:
    Progress get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }
    template <class Change>
    void update(Change change)
    {
        std::lock_guard lock(mutex_);
        change(value_);
    }

private:
    mutable std::mutex mutex_;
    Progress value_{};
};

// `ask`, except that nobody is asked for access to a folder once the job is being stopped.
FolderAccessRequest unlessStopped(FolderAccessRequest ask, std::stop_token stop);

}  // namespace velkin::app
