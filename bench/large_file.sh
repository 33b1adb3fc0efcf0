#!/usr/bin/env bash
# Times the window's file-to-file run (bench_LargeFileRun, the window's own code behind its
# progress dialog) against lorvandine-clean with the same memory on one file, in one farm-bench
# call that runs the two in turn, and checks that both wrote the same bytes.
# Usage: bench/large_file.sh INPUT [MEMORY_BYTES] [RUNS] [BUILD_DIR]
#   MEMORY_BYTES  the budget of both (default 268435456, 256 MiB)
#   RUNS          pairs timed (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
input=$1
memory=${2:-268435456}
runs=${3:-3}
build=${4:-$root/build}
command -v farm-bench >/dev/null || { echo "farm-bench is needed"; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed: apt-get install xvfb"; exit 2; }
cmake --build "$build" -j2 --target lorvandine-clean bench_LargeFileRun >/dev/null
work=$(mktemp -d)
Xvfb :97 -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
DISPLAY=:97 QT_QPA_PLATFORM=xcb farm-bench -n "$runs" --warmup 0 --timeout 3600 \
    --vs "$build/cli/lorvandine-clean --duplicates --memory ${memory}b $input -o $work/cleaner.txt" \
    -- "$build/bench/bench_LargeFileRun" --duplicates --memory "$memory" "$input" "$work/window.txt"
cmp "$work/window.txt" "$work/cleaner.txt" && echo "same bytes: $(stat -c %s "$work/cleaner.txt")"
