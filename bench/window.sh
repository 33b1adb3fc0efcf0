#!/usr/bin/env bash
# Times the window's commands on generated keywords under a virtual display, each figure next
# to a peer measured in the same run. Builds nothing: build bench_Window first (configure with
# -DLORVANDINE_BUILD_BENCH=ON). Usage: bench/window.sh [BUILD_DIR] [LARGE_COUNT] [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
large=${2:-1000000}
count=${3:-100000}
bench=$build/bench/bench_Window
[ -x "$bench" ] || { echo "$bench is missing: cmake --build $build --target bench_Window"; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed"; exit 2; }

run() { xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$@" -platform xcb 2>/dev/null; }

echo "== The window at $large keywords"
run large "$large"
run delivery
run memory "$large"
run memory-peer "$large"
echo
echo "== Every command at $count keywords"
run commands "$count"
