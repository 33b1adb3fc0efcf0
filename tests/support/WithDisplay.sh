#!/bin/sh
# Runs a window test on the X display when there is one, otherwise on a virtual one started
# with xvfb-run; without either the test is skipped (exit code 77) with a message saying why.
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
if command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
echo "SKIPPED: no X display (DISPLAY is unset) and no xvfb-run to start one;" \
    "install the package xvfb (and xauth), or run the tests under a display" >&2
exit 77
