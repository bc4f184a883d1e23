/*
 * Defines the shared error, coded ETIMEDOUT, for an unanswered recycle.
 */
#include "core/trash/finder_recycle.h"

#include <cerrno>

namespace velkin {

const Error errRecycleUnknown =
    Error::make("the system did not say whether it moved the item to the Trash", ETIMEDOUT);

}  // namespace velkin
