#pragma once

#include "core/privileged/elevation.h"

namespace velkin::app {

// The Mac's way to the privileged helper (macOS 13 and later): the helper is the bundle's own
// launchd daemon, registered with SMAppService the first time it is needed (the user approves
// it once under Login Items; until then the items stay, and the settings are opened there).
// Each request asks for the administrator's right with the system's own prompt (password or
// Touch ID), then goes over XPC with that authorization to the helper, whose code signature is
// checked first. The runner answers as pkexec would: 126 with no answer when the approval was
// not given, status -1 with no answer when the request went out and nothing came back (its
// items' fate is unknown). Apple builds only.
privileged::Elevation macHelperElevation();

}  // namespace velkin::app
