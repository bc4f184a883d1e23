#!/bin/sh
# Runs a test without the capabilities that let root ignore file permissions, so that refusals
# are real; other users are refused anyway.
if [ "$(id -u)" = 0 ]; then
    exec setpriv --bounding-set=-dac_override,-dac_read_search,-fowner "$@"
fi
exec "$@"
