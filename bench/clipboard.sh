#!/usr/bin/env bash
# The clipboard at scale against xclip, same run, under a virtual display: generated Russian
# (Windows-1251, given to the clipboard as UTF-8) and English lists. Builds nothing: build
# bench_Clipboard and generate_keywords first (configure with -DLORVANDINE_BUILD_BENCH=ON);
# needs xclip and iconv.
# Usage: bench/clipboard.sh [BUILD_DIR] [SIZES] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sizes=${2:-1000000 10000000}
rounds=${3:-3}
bench=$build/bench/bench_Clipboard
generate=$build/bench/generate_keywords
for tool in "$bench" "$generate"; do
    [ -x "$tool" ] || { echo "$tool is missing: cmake --build $build --target $(basename "$tool")"; exit 2; }
done
for tool in xclip xvfb-run iconv; do
    command -v $tool >/dev/null || { echo "$tool is needed"; exit 2; }
done
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
for size in $sizes; do
    "$generate" --russian "$size" | iconv -f WINDOWS-1251 -t UTF-8 >"$lists/russian-$size.txt"
    "$generate" "$size" >"$lists/english-$size.txt"
    for list in "$lists/russian-$size.txt" "$lists/english-$size.txt"; do
        timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$list" "$rounds" \
            -platform xcb 2>/dev/null || echo "  ($list did not finish: status $?)"
    done
    rm -f "$lists"/*-"$size".txt
done
