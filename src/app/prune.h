#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

namespace velkin::app {

class HitsModel;

// Every 2 seconds, drops from the results each entry whose path can no longer be examined.
//
// The model belongs to the UI thread, and so does everything here except the status queries:
// a tick copies the paths, a worker thread examines them, and the verdict is applied back on the
// UI thread only if the rows were not replaced or removed meanwhile. A tick that falls due while
// a pass is out, or while a handler holds the pass off, is dropped.
class AutoPrune : public QObject {
    Q_OBJECT

public:
    static constexpr int kPeriodMs = 2000;

    AutoPrune(HitsModel* hits, QObject* parent);
    ~AutoPrune() override;

    // Ends the task: no pass starts afterwards and a pass still out is discarded. It does not
    // wait for the worker. Calling it again does nothing.
    void stop();

    // A tick now, as the timer would give it; returns whether a pass went out. For tests, which
    // must not wait for the timer to be sure that a tick fell where they need it.
    bool tickNow() { return tick(); }
    // Whether a pass is out and its verdict not yet applied or dropped.
    bool passOut() const { return passOut_; }

    // Keeps passes off the model while a handler works between reading and replacing it; such
    // a handler may spin an event loop (a folder chooser) in between.
    class Hold {
    public:
        explicit Hold(AutoPrune& prune) : prune_(prune) { ++prune_.holds_; }
        ~Hold() { --prune_.holds_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AutoPrune& prune_;
    };

private:
    struct Shared;

    bool tick();
    void apply(uint64_t generation, const std::vector<char>& alive);

    HitsModel* hits_;
    QTimer timer_;
    std::shared_ptr<Shared> shared_;
    bool passOut_ = false;
    bool stopped_ = false;
    int holds_ = 0;
};

// Starts the task; its first pass comes one period from now.
AutoPrune* startAutoPruneMissingFiles(HitsModel* hits, QObject* parent);

}  // namespace velkin::app
