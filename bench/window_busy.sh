#!/usr/bin/env bash
# Usage: bench/window_busy.sh [BUILD_DIR] [COUNT|LIST_FILE] [RUNS]
#   BUILD_DIR  a build configured with -DLORVANDINE_BUILD_BENCH=ON (default: build)
#   COUNT      keywords to generate with generate_keywords (default 1000000), or
#   LIST_FILE  an existing keyword list (Windows-1251) to use instead
#   RUNS       window runs and cleaner runs per condition (default 3)
#
# The window's Duplicates, from the click to the outcome box, next to
# `lorvandine-clean --duplicates` on the same list, measured in one run under three conditions:
# quiet, one `yes > /dev/null` running, two running. Prints every time and the ratio
# window/cleaner of each window run against the cleaner's median in the same condition, as a
# range, and each window run against the same job run alone in the same process (its messages
# drained by a bare reader). Builds the programs it needs; runs the window under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source=${2:-1000000}
runs=${3:-3}

command -v xvfb-run >/dev/null || { echo "xvfb-run is needed"; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed"; exit 2; }
cmake --build "$build" -j2 --target bench_Window lorvandine-clean generate_keywords >/dev/null

work=$(mktemp -d)
hogs=()
stop_hogs() {
    for pid in "${hogs[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    hogs=()
}
cleanup() {
    stop_hogs
    rm -rf "$work"
}
trap cleanup EXIT

if [ -f "$source" ]; then
    list=$source
else
    list=$work/keywords.txt
    "$build/bench/generate_keywords" "$source" > "$list"
fi
echo "List: $list, $(wc -l < "$list") lines, $(stat -c %s "$list") bytes; $runs runs each"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for busy in 0 1 2; do
    stop_hogs
    for _ in $(seq 1 "$busy"); do
        yes > /dev/null &
        hogs+=($!)
    done
    label="quiet"
    [ "$busy" = 1 ] && label="one yes running"
    [ "$busy" = 2 ] && label="two yes running"

    rm -f "$work/window.txt" "$work/engine.txt"
    timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bench/bench_Window" duplicates-file "$list" "$runs" -platform xcb 2>/dev/null |
        awk -v w="$work/window.txt" -v e="$work/engine.txt" \
            '$1 == "window_seconds" { print $2 > w; print $4 > e }' || true
    hyperfine --warmup 1 --runs "$runs" --style none --export-json "$work/clean.json" \
        "$build/cli/lorvandine-clean --duplicates $list > $work/out.txt" >/dev/null
    python3 -c 'import json,sys; print("\n".join(str(t) for t in json.load(open(sys.argv[1]))["results"][0]["times"]))' \
        "$work/clean.json" > "$work/clean.txt"

    if [ ! -s "$work/window.txt" ]; then
        echo "== $label: the window's runs did not finish"
        continue
    fi
    cleaner=$(median < "$work/clean.txt")
    echo "== $label"
    echo "   window  (s): $(tr '\n' ' ' < "$work/window.txt")"
    echo "   cleaner (s): $(tr '\n' ' ' < "$work/clean.txt")"
    echo "   job alone, messages drained (s): $(tr '\n' ' ' < "$work/engine.txt")"
    awk -v c="$cleaner" 'NR == 1 { lo = hi = $1 } { lo = $1 < lo ? $1 : lo; hi = $1 > hi ? $1 : hi }
        END { printf "   window/cleaner: %.1f-%.1fx (cleaner median %.3f s)\n", lo / c, hi / c, c }' \
        "$work/window.txt"
    paste "$work/window.txt" "$work/engine.txt" | awk 'NR == 1 { lo = hi = $1 / $2 }
        { r = $1 / $2; lo = r < lo ? r : lo; hi = r > hi ? r : hi }
        END { printf "   window/job alone: %.1f-%.1fx\n", lo, hi }'
done
