#!/usr/bin/env bash
# Times the window's commands on generated keywords under a virtual display, each figure next
# to a peer measured in the same run. Builds nothing: build bench_Window first (configure with
# -DLORVANDINE_BUILD_BENCH=ON).
# Usage: bench/window.sh [BUILD_DIR] [SIZES] [COMMAND_COUNT]
#   SIZES: the keyword counts of the large rows, "100000 1000000 10000000" by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sizes=${2:-100000 1000000 10000000}
count=${3:-100000}
bench=$build/bench/bench_Window
[ -x "$bench" ] || { echo "$bench is missing: cmake --build $build --target bench_Window"; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed"; exit 2; }

# A run that freezes is reported and the others go on.
run() {
    timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$@" -platform xcb 2>/dev/null ||
        echo "  ($* did not finish: status $?)"
}

for size in $sizes; do
    echo "== The window at $size keywords"
    run large "$size"
    run memory "$size"
    run memory-peer "$size"
    echo
done
echo "== Progress messages"
run delivery
echo
echo "== Every command at $count keywords"
run commands "$count"
echo
echo "== Settings"
run settings 1000000
