#!/usr/bin/env bash
# Renders the window in its states (empty, a scan in progress, results grouped by app with their
# totals, sorted by size, the sheet before a move (also with ticked rows the filter hides), the
# keyboard's focus row, each menu of the menu bar open, the move's summary, the question asked when a
# move cannot be recorded, a row's context menu, the filter, a dialog open, small and large, the
# Put Back view's runs and a run's items, the leftovers of deleted apps, the notice of a drop that
# could not look at every installed app, the header's background and system-extension marks, the
# Quit and Move question, the summary naming what macOS still lists under Login Items, the sheet
# naming the items that need an administrator's approval and the summary after it was given, the
# notice of folders privacy protection kept out) under a virtual X server, light and dark, at 1x and 2x:
# shots/{light,dark}-{1x,2x}/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELKIN_BUILD_DIR:-build}
out=${1:-shots}
scripts/deps.sh
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --target velkin-shots
for theme in light dark; do
    for scale in 1 2; do
        dark=0
        [[ $theme == dark ]] && dark=1
        VELKIN_SHOTS_DARK=$dark QT_SCALE_FACTOR=$scale \
            xvfb-run -a -s "-screen 0 1280x900x24" "$build_dir/tests/app/velkin-shots" \
            "$out/$theme-${scale}x"
    done
done
