#pragma once

#include "core/privileged/helper.h"

namespace velkin::privileged {

// On the Mac, where launchd starts the helper as a daemon: listens at kMacHelperService, takes
// only connections from Velkin's own signed app, and serves each request for the user the
// connection runs as, once its authorization holds. Never returns.
[[noreturn]] void runXpcService(const HelperSetting& setting);

}  // namespace velkin::privileged
