#pragma once

#include "core/trash/journal_runs.h"

namespace velkin {

// Adds to `runs`, after the runs it holds and newest first, the runs that only the breadcrumbs
// in the Trash still tell of: items in ~/.Trash or in the Trash of a mounted volume
// (existingVolumeTrashes) whose run `runs` does not hold, as when a journal was lost, or a run
// moved its items unrecorded. Each such run is marked `fromBreadcrumbs`; its items are what
// recordsFromBreadcrumbs makes of them.
void addBreadcrumbRuns(JournalRuns& runs);

}  // namespace velkin
