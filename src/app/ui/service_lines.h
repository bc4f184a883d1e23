#pragma once

#include <QStringList>

#include "core/trash/put_back.h"
#include "core/trash/trash.h"

namespace velkin::app {

// What a move did to the jobs and Launch Services records of what it moved, and what it could
// not do, one line each; empty when it had nothing to do with either.
QStringList serviceLines(const MoveOutcome& outcome);

// The same for a put back: the jobs that did not start again, the bundles not registered.
QStringList serviceLines(const PutBackOutcome& outcome);

// Whether those lines say something went wrong (not merely that the system has no such
// services).
bool servicesFailed(const MoveOutcome& outcome);
bool servicesFailed(const PutBackOutcome& outcome);

}  // namespace velkin::app
