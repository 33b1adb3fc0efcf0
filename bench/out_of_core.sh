#!/usr/bin/env bash
# Times lorvandine-clean on a keyword base larger than its memory against the peers that can
# hold one: GNU sort -u with the same memory (which loses the order and folds no case), and the
# same cleaner in memory on a tenth of the base, ten times over (cost linear in the list); and
# the cleaner on as many lines that are all the base's first keyword.
# Prints wall time, peak memory and the most temporary disk each took.
# Usage: bench/out_of_core.sh [BUILD_DIR] [PASSES] [MEMORY] [WORK_DIR]
#   PASSES  passes of the 10M Russian list in the base (default 10: 100M keywords, 3.5 GB); a
#           third of each later pass repeats the first pass's keyword of that line
#   MEMORY  --memory and sort -S (default 256M)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
passes=${2:-10}
memory=${3:-256M}
work=${4:-$(mktemp -d)}
command -v mawk >/dev/null || { echo "mawk is needed: apt-get install mawk"; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed: apt-get install time"; exit 2; }
cmake --build "$build" -j2 --target lorvandine-clean generate_keywords >/dev/null
clean=$build/cli/lorvandine-clean
mkdir -p "$work"
[ -f "$work/ru10m.txt" ] || "$build/bench/generate_keywords" --russian 10000000 > "$work/ru10m.txt"
if [ ! -f "$work/base-$passes.txt" ]; then
    words=(альфа бета гамма дельта эпсилон дзета эта тэта йота каппа)
    for ((k = 0; k < passes; ++k)); do
        w=$(echo "${words[$((k % 10))]}$((k / 10))" | iconv -f utf-8 -t cp1251)
        LC_ALL=C mawk -v k="$k" -v w="$w" '{ sub(/\r$/, "")
            if (k == 0) print $0 "\r"; else if (NR % 3 == 0) print toupper($0) "\r"
            else print $0 " " w "\r" }' "$work/ru10m.txt"
    done > "$work/base-$passes.txt"
fi
# The base's first keyword on every line (its CR kept); yes ends by the pipe's closing.
if [ ! -f "$work/same-$passes.txt" ]; then
    first=$(head -n 1 "$work/base-$passes.txt")
    { yes "$first" || true; } | head -n $((passes * 10000000)) > "$work/same-$passes.txt"
fi

# measure LABEL COMMAND...: wall seconds, peak memory and the most disk taken while it ran
measure() {
    local label=$1
    shift
    local before peak=0 used
    before=$(df --output=used -B1 "$work" | tail -1)
    "$@" &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        used=$(($(df --output=used -B1 "$work" | tail -1) - before))
        ((used > peak)) && peak=$used
        sleep 0.2
    done
    wait "$pid"
    local wall rss
    read -r wall rss < "$work/time"
    printf '%-58s %s s, peak %s MiB, temporary disk %s MiB\n' "$label" "$wall" $((rss / 1024)) $((peak >> 20))
}
timed() { /usr/bin/time -f "%e %M" -o "$work/time" "$@"; }
size=$(stat -c %s "$work/base-$passes.txt")
echo "base: $passes passes, $((size >> 20)) MiB; memory $memory"
measure "lorvandine-clean --duplicates --memory $memory" \
    timed "$clean" --duplicates --memory "$memory" --temp-dir "$work" "$work/base-$passes.txt" -o /dev/null
measure "LC_ALL=C sort -u -S $memory --parallel=2" \
    timed env LC_ALL=C sort -u -S "$memory" --parallel=2 -T "$work" "$work/base-$passes.txt" -o /dev/null
measure "lorvandine-clean --duplicates, 10M in memory (x$passes)" \
    timed "$clean" --duplicates "$work/ru10m.txt" -o /dev/null
measure "lorvandine-clean --duplicates --memory $memory, one keyword" \
    timed "$clean" --duplicates --memory "$memory" --temp-dir "$work" "$work/same-$passes.txt" -o /dev/null
