#!/usr/bin/env bash
# Renders the installed-apps page (as it opens, sorted by size with apps chosen, searched, large)
# under a virtual X server, light and dark, at 1x and 2x, on an 800x600 screen and a large one:
# <out>/{light,dark}-{1x,2x}-{800x600,large}/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELKIN_BUILD_DIR:-build}
out=${1:-shots/apps}
cmake --build "$build_dir" --target velkin-apps-shots
for theme in light dark; do
    for scale in 1 2; do
        for screen in 800x600 large; do
            size=$screen
            [[ $screen == large ]] && size=1600x1100
            dark=0
            [[ $theme == dark ]] && dark=1
            # At 2x the screen has twice the pixels, as a Retina display of that size does.
            w=${size%x*}; h=${size#*x}
            VELKIN_SHOTS_DARK=$dark QT_SCALE_FACTOR=$scale \
                xvfb-run -a -s "-screen 0 $((w * scale))x$((h * scale))x24" \
                "$build_dir/tests/app/velkin-apps-shots" "$out/$theme-${scale}x-$screen"
        done
    done
done
