#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/jobs/orphan_job.h"
#include "core/scan/drop.h"
#include "core/scan/trashed_apps.h"

namespace velkin::app {

// The home's .Trash and each mounted volume's .Trashes/<uid>.
std::vector<std::string> defaultTrashFolders(const ScanRoots& roots);

// Lists the apps in the Trash folders `trashes` (those privacy protection refuses are named in
// `refused`, never taken for empty) and scans each that `only` takes (all when empty) as a drop
// of it is (scanTrashed), with their facts read; on a worker. `progress`, when set, hears the
// finds so far and their size.
TrashedScan scanTrashes(std::vector<std::string> trashes, const ScanRoots& orphanRoots,
                        const DropOptions& drop, std::stop_token stop,
                        const std::function<void(const ScanProgress&)>& progress = {},
                        const std::function<bool(const TrashedApp&)>& only = {});

}  // namespace velkin::app
