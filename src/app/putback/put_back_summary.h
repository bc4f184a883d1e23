#pragma once

#include <QString>

#include "core/trash/put_back.h"

namespace velkin::app {

// The dialog that ends a put back, worded like the move's: "Done" with "Put back 12 item(s).",
// or "Finished with restrictions" saying which items stayed in the Trash and why, and which are
// no longer there.
struct PutBackSummary {
    QString title;
    QString text;
};
PutBackSummary summarize(const PutBackOutcome& outcome);

}  // namespace velkin::app
