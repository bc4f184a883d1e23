#!/usr/bin/env bash
# Renders the window in its states (empty, a scan in progress, results with their totals, sorted
# by size, the move's summary, the question asked when a move cannot be recorded, the Put Back
# view's runs and a run's items) to shots/*.png under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELKIN_BUILD_DIR:-build}
out=${1:-shots}
scripts/deps.sh
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --target velkin-shots
xvfb-run -a -s "-screen 0 1280x900x24" "$build_dir/tests/app/velkin-shots" "$out"
