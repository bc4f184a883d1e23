#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/trash/trash.h"

namespace velkin::app {

class Worker;

// Moves items into the Trash; the window's seam for the mover. Runs on the job's worker thread.
using TrashMover = std::function<std::expected<MoveOutcome, Error>(const std::vector<MoveItem>&,
                                                                   const MoveOptions&)>;

// moveToTrash itself.
TrashMover defaultTrashMover();
// What every move is given: folder access asked through the folder-access library (its folder
// chooser runs on the UI thread while the mover waits), no journal.
MoveOptions defaultMoveOptions();

// One move of the ticked items into the Trash, on a thread of its own.
//
// Cancel asks the mover to stop before its next item (an item is never left half moved) and
// gives up a folder chooser that is open or about to open for it; the outcome then says which
// items were not tried.
class MoveJob {
public:
    struct Result {
        std::expected<MoveOutcome, Error> outcome;
        // Items the mover went through, from the front of the list; the rest were not tried.
        size_t processed = 0;
    };
    struct Events {
        // Once, at the end. The job may be destroyed here.
        std::function<void(const Result& result)> finished;
    };
    struct Progress {
        size_t done = 0;
        size_t total = 0;
    };

    // Starts at once with `options` (journal, folder access) plus its own progress and stop.
    // Make, use and destroy it on the UI thread.
    MoveJob(std::vector<MoveItem> items, TrashMover mover, MoveOptions options, Events events);
    // Waits a little for the worker at most (Worker::kJoinLimit).
    ~MoveJob();
    MoveJob(const MoveJob&) = delete;
    MoveJob& operator=(const MoveJob&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_; }
    bool done() const { return done_; }
    Progress progress() const;

private:
    struct State;

    Events events_;
    std::shared_ptr<State> state_;
    bool cancelled_ = false;
    bool done_ = false;
    std::unique_ptr<Worker> worker_;
};

}  // namespace velkin::app
