#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "app/jobs/job.h"
#include "core/error.h"
#include "core/trash/journal_file.h"
#include "core/trash/trash.h"

namespace velkin::app {

// Moves items into the Trash; the window's seam for the mover. Runs on the job's worker thread.
using TrashMover = std::function<MoveOutcome(const std::vector<MoveItem>&, const MoveOptions&)>;

// moveToTrash itself.
TrashMover defaultTrashMover();
// What every move is given: folder access asked through the folder-access library (its folder
// chooser runs on the UI thread while the mover waits). No journal: each move gets a run journal
// of its own (see MoveJob). Also this system's ServiceControl: jobs stopped, bundles
// unregistered.
MoveOptions defaultMoveOptions();
// This system's ServiceControl, one for the process.
ServiceControl* defaultServices();

// Where moves are recorded so that they can be put back: the journal in the user's
// configuration folder, or why there is none (no home folder).
std::expected<JournalFile, Error> defaultJournal();

// One move of the ticked items into the Trash, on a thread of its own.
//
// Every item moved is recorded in `journal` as one run, written ahead of its renames on the
// job's thread (the journal's lock may keep it waiting a while). When there is no journal, or it
// cannot be written, nothing moves and the outcome's recordRefused says why, unless the options
// say to move unrecorded (moveUnrecorded).
//
// Cancel asks the mover to stop before its next item (an item is never left half moved) and
// gives up a folder chooser that is open or about to open for it; the outcome then says which
// items were not tried.
class MoveJob : public Job {
public:
    struct Result {
        MoveOutcome outcome;
    };
    struct Events {
        // Once, at the end. The job may be destroyed here.
        std::function<void(const Result& result)> finished;
    };
    struct Progress {
        size_t done = 0;
        size_t total = 0;
    };

    // Starts at once with `options` (folder access) plus its own run journal, progress and stop;
    // a journal already in `options` is used as it is. Make, use and destroy it on the UI
    // thread.
    MoveJob(std::vector<MoveItem> items, TrashMover mover, MoveOptions options,
            std::expected<JournalFile, Error> journal, Events events);
    Progress progress() const;

    // Moves under way in the process, counted until their record is written: the program
    // waits for them before it ends, so that closing the window during a move finishes the item
    // in hand and its record.
    static void waitForMoves();

private:
    Events events_;
    std::shared_ptr<SharedProgress<Progress>> progress_;
};

}  // namespace velkin::app
