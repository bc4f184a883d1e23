#pragma once

#include <QString>

#include "core/trash/put_back.h"

namespace velkin::app {

// The dialog that ends a put back, from the outcome report as the move's: "Done" with "Put back
// 12 items (1.2 GB).", or "Finished with restrictions" saying which items stayed in the Trash
// and why, which are no longer there, and that the put back could not be recorded. "Done" is
// never said when something could not be recorded.
struct PutBackSummary {
    QString title;
    QString text;
};
PutBackSummary summarize(const PutBackOutcome& outcome);

}  // namespace velkin::app
