#!/usr/bin/env bash
# The clipboard at scale against xclip, same run, under a virtual display. Builds nothing:
# build bench_Clipboard first (configure with -DLORVANDINE_BUILD_BENCH=ON); needs xclip.
# Usage: bench/clipboard.sh [BUILD_DIR] [SIZES] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sizes=${2:-1000000 10000000}
rounds=${3:-3}
bench=$build/bench/bench_Clipboard
[ -x "$bench" ] || { echo "$bench is missing: cmake --build $build --target bench_Clipboard"; exit 2; }
command -v xclip >/dev/null || { echo "xclip is needed"; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed"; exit 2; }
for size in $sizes; do
    timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$size" "$rounds" -platform xcb \
        2>/dev/null || echo "  ($size keywords did not finish: status $?)"
done
