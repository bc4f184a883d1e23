#!/bin/sh
# Runs a test with a home and XDG folders of its own, made fresh for this run and removed
# afterwards, so that no test reads or writes the real user's files (Qt's settings, caches).
set -u
# As root, in a mount namespace of its own: the volumes a test mounts are seen by it and the
# programs it starts, never by tests running beside it (some look at every mounted volume),
# and they go with the test even when it is killed.
if [ "$(id -u)" = 0 ] && [ -z "${VELKIN_OWN_MOUNTS:-}" ] &&
    unshare --mount --propagation private true 2>/dev/null; then
    VELKIN_OWN_MOUNTS=1 exec unshare --mount --propagation private sh "$0" "$@"
fi
base=$(mktemp -d "${TMPDIR:-/tmp}/velkin-test-home.XXXXXX") || exit 1
mkdir -p "$base/home" "$base/config" "$base/cache" "$base/data" "$base/state" "$base/runtime"
chmod 0700 "$base/runtime"
HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_CACHE_HOME="$base/cache" \
    XDG_DATA_HOME="$base/data" XDG_STATE_HOME="$base/state" XDG_RUNTIME_DIR="$base/runtime" \
    "$@"
status=$?
rm -rf "$base"
exit $status
