#pragma once

#include <QString>
#include <vector>

#include "app/jobs/move_job.h"
#include "core/scan/hit.h"
#include "core/trash/outcome_report.h"
#include "core/trash/trash.h"

namespace velkin::app {

// What a finished move leaves of the list and what its dialog says.
struct MoveSummary {
    // One flag per row of the list the move started from (its ticks cannot change meanwhile).
    std::vector<char> keep;
    OutcomeReport report;
    QString title;
    QString message;
};

// The ticked rows whose path the mover moved leave the list; every other row stays (refused,
// declined, left for a reason, never tried, the item whose error ended the run, and a ticked
// row the filter hid, which was not sent).
// The message comes from the outcome report: the items moved, each once, and their size; then
// what could not be recorded, the items refused by name, the items left with their reasons, a
// stop, and an error that ended the run. The title is "Done" only when nothing of that happened,
// "Stopped" when only a stop did, otherwise "Finished with restrictions".
MoveSummary summarizeMove(const std::vector<Hit>& hits, const std::vector<MoveItem>& sent,
                          const MoveOutcome& outcome);

// The question asked when a move cannot be recorded: "Velkin cannot record this move, so it
// could not be put back: <reason>".
QString cannotRecordText(const Error& why);

}  // namespace velkin::app
