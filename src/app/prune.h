#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace velkin::app {

class HitsModel;
class Worker;

// Every 2 seconds, drops from the results each entry whose path can no longer be examined.
//
// The model belongs to the UI thread. A worker thread of this task keeps its own copy of the
// rows' paths, told of every row that comes or goes, and looks at the disk there (grouped by
// folder, see ExistenceWatch); the UI thread only receives, now and then, the ids of the rows
// that went. So a pass costs the UI thread nothing while nothing vanishes, however long the list.
//
// A tick that falls due while a pass is running waits (one at most), and a tick while a job
// holds passes off (a scan delivering results, a move) makes no pass; a verdict that was on its
// way when a hold began is dropped.
class AutoPrune : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPeriod{2000};

    AutoPrune(HitsModel* hits, QObject* parent);
    // Stops the task and waits for its thread a little at most (Worker::kJoinLimit).
    ~AutoPrune() override;

    // Ends the task: no pass starts afterwards and a verdict on its way is dropped. It does not
    // wait for the thread. Calling it again does nothing.
    void stop();

    // Keeps passes off the model while a job works on it.
    class Hold {
    public:
        explicit Hold(AutoPrune& prune);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AutoPrune& prune_;
    };

    // A tick now, as the timer would give it, for tests that must be sure a tick fell where they
    // need it. ticksAnswered() counts the ticks whose pass (or skipped pass) has come back,
    // passesMade() those that made a pass.
    void tickNow();
    int ticksAnswered() const { return answered_; }
    int passesMade() const { return made_; }

private:
    struct Shared;

    void hold();
    void release();
    void answer(uint64_t serial, bool made, const std::vector<uint64_t>& gone);

    HitsModel* hits_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Worker> worker_;
    int holds_ = 0;
    uint64_t holdSerial_ = 0;
    bool stopped_ = false;
    int answered_ = 0;
    int made_ = 0;
};

// Starts the task; its first pass comes one period from now.
AutoPrune* startAutoPruneMissingFiles(HitsModel* hits, QObject* parent);

}  // namespace velkin::app
