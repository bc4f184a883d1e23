#!/usr/bin/env bash
# Installs what is missing, builds the app and starts it (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
app="${VELKIN_BUILD_DIR:-build}/src/app/velkin"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found: starting Velkin on a virtual X server (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1280x900x24" "$app" "$@"
fi
exec "$app" "$@"
