#pragma once

#include <QString>
#include <vector>

#include "app/jobs/move_job.h"
#include "core/scan/hit.h"
#include "core/trash/trash.h"

namespace velkin::app {

// What a finished move leaves of the list and what its dialog says.
struct MoveSummary {
    // One flag per row of the list the move started from (its ticks cannot change meanwhile).
    std::vector<char> keep;
    int moved = 0;  // ticked rows that left the list
    QString title;
    QString message;
};

// The rows that stay are the unticked ones and every row whose path the mover refused, left
// where it was for a reason of its own, or never tried because the move was stopped; every
// other ticked row counts as moved (also one listed twice, and one that went with a folder
// moved before it). The texts are "Done" and "Finished with restrictions" as they always were;
// a move that could not be recorded for Put Back, items left for other reasons, and a stop, add
// a line each. An outcome that is an error is not
// summarised here: the window shows the error and keeps the list.
MoveSummary summarizeMove(const std::vector<Hit>& hits, const std::vector<MoveItem>& sent,
                          const MoveOutcome& outcome, size_t processed);

}  // namespace velkin::app
