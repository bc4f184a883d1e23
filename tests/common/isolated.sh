#!/bin/sh
# Runs a test with a home and XDG folders of its own, made fresh for this run and removed
# afterwards, so that no test reads or writes the real user's files (Qt's settings, caches).
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/velkin-test-home.XXXXXX") || exit 1
mkdir -p "$base/home" "$base/config" "$base/cache" "$base/data" "$base/state" "$base/runtime"
chmod 0700 "$base/runtime"
# As root, in a mount namespace of its own: what one test mounts (a tmpfs, a volume with a Trash
# of its own) is never seen by another test running beside it, and goes when the test ends.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    set -- unshare -m "$@"
fi
HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_CACHE_HOME="$base/cache" \
    XDG_DATA_HOME="$base/data" XDG_STATE_HOME="$base/state" XDG_RUNTIME_DIR="$base/runtime" \
    "$@"
status=$?
rm -rf "$base"
exit $status
