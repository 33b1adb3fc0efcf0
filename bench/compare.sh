#!/usr/bin/env bash
# Times lorvandine-clean against its peers on the same generated files, in one run, and prints
# each figure as a ratio against its peer measured in that run.
# Usage: bench/compare.sh [--busy] [BUILD_DIR] [COUNT] [BIG_COUNT]
#   --busy     keep one core busy with another process while measuring
#   COUNT      keywords of the main file (default 1000000)
#   BIG_COUNT  keywords of the big file measured against mawk (default 10000000; 0 skips it)
set -euo pipefail
busy=0
if [ "${1:-}" = "--busy" ]; then
    busy=1
    shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-1000000}
bigCount=${3:-10000000}
work=$(mktemp -d)
hog=
cleanup() {
    [ -n "$hog" ] && kill "$hog" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine"; exit 2; }
command -v mawk >/dev/null || { echo "mawk is needed: apt-get install mawk"; exit 2; }
cmake --build "$build" -j2 --target lorvandine-clean generate_keywords naive_dedupe >/dev/null
clean=$build/cli/lorvandine-clean
"$build/bench/generate_keywords" "$count" > "$work/keywords.txt"
for i in $(seq 0 99); do echo "zq$i"; done > "$work/excludes.txt"
# The same keywords with a Cyrillic word on every line: UTF-8, and Windows-1251 for the peer.
LC_ALL=C awk '{ sub(/\r$/, ""); printf "%s \320\272\321\203\320\277\320\270\321\202\321\214\r\n", $0 }' \
    "$work/keywords.txt" > "$work/utf8.txt"
iconv -f UTF-8 -t CP1251 "$work/utf8.txt" > "$work/cp1251.txt"
size=$(stat -c %s "$work/keywords.txt")
echo "Input: $count keywords, $size bytes$([ $busy = 1 ] && echo ', one other process keeping a core busy')"

if [ $busy = 1 ]; then
    yes > /dev/null &
    hog=$!
fi

# Every program writes through the shell's '>' as mawk does; -o also syncs the file to disk,
# which is measured on its own row.
hyperfine --warmup 1 --runs 7 --style basic --export-csv "$work/times.csv" \
    -n lorvandine-duplicates "$clean --duplicates $work/keywords.txt > $work/out1.txt" \
    -n lorvandine-output-file "$clean --duplicates $work/keywords.txt -o $work/out8.txt" \
    -n mawk "LC_ALL=C mawk '!seen[tolower(\$0)]++' $work/keywords.txt > $work/out2.txt" \
    -n naive-unordered-set "$build/bench/naive_dedupe < $work/keywords.txt > $work/out3.txt" \
    -n lorvandine-do-all "$clean --do-all --seed 1 --exclude-list $work/excludes.txt --min-word 2 --max-word 6 --max-chars 10 $work/keywords.txt > $work/out4.txt" \
    -n lorvandine-cp1251 "$clean --duplicates $work/cp1251.txt > $work/out6.txt" \
    -n lorvandine-utf8 "$clean --duplicates --encoding utf-8 $work/utf8.txt > $work/out7.txt" \
    -n cat "cat $work/keywords.txt > $work/out5.txt" >/dev/null

mean() { awk -F, -v n="$1" '$1 == n { print $2 }' "$work/times.csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
d=$(mean lorvandine-duplicates)
printf '%-34s %8.3f s\n' "lorvandine-clean --duplicates" "$d"
printf '%-34s %8.3f s  (lorvandine is %sx faster)\n' "mawk tolower dedupe" "$(mean mawk)" "$(ratio "$(mean mawk)" "$d")"
printf '%-34s %8.3f s  (lorvandine is %sx faster)\n' "naive unordered_set" "$(mean naive-unordered-set)" "$(ratio "$(mean naive-unordered-set)" "$d")"
printf '%-34s %8.3f s  (--duplicates takes %sx its time)\n' "cat" "$(mean cat)" "$(ratio "$d" "$(mean cat)")"
printf '%-34s %8.3f s  (%sx the time of > file)\n' "lorvandine-clean --duplicates -o" "$(mean lorvandine-output-file)" "$(ratio "$(mean lorvandine-output-file)" "$d")"
printf '%-34s %8.3f s  (%sx the time of --duplicates)\n' "lorvandine-clean --do-all, 100 excl." "$(mean lorvandine-do-all)" "$(ratio "$(mean lorvandine-do-all)" "$d")"
printf '%-34s %8.3f s  (%sx the time of the same text in cp1251: %.3f s)\n' "lorvandine-clean --encoding utf-8" "$(mean lorvandine-utf8)" "$(ratio "$(mean lorvandine-utf8)" "$(mean lorvandine-cp1251)")" "$(mean lorvandine-cp1251)"
cmp -s "$work/out1.txt" "$work/out2.txt" || echo "warning: lorvandine-clean and mawk differ"

peak() { { /usr/bin/time -f %M "$@" > /dev/null; } 2>&1 | tail -1; }
p=$(peak "$clean" --duplicates "$work/keywords.txt" -o "$work/out1.txt")
printf 'Peak memory of --duplicates: %s KiB (%sx the input size)\n' "$p" "$(ratio "$((p * 1024))" "$size")"

if [ "$bigCount" -gt 0 ]; then
    rm -f "$work"/out*.txt "$work/utf8.txt" "$work/cp1251.txt"
    "$build/bench/generate_keywords" "$bigCount" > "$work/big.txt"
    bigSize=$(stat -c %s "$work/big.txt")
    echo "Big input: $bigCount keywords, $bigSize bytes"
    hyperfine --warmup 0 --runs 1 --style basic --export-csv "$work/big.csv" \
        -n lorvandine-duplicates "$clean --duplicates $work/big.txt > $work/out1.txt" \
        -n mawk "LC_ALL=C mawk '!seen[tolower(\$0)]++' $work/big.txt > $work/out2.txt" >/dev/null
    bigMean() { awk -F, -v n="$1" '$1 == n { print $2 }' "$work/big.csv"; }
    printf '%-34s %8.3f s\n' "lorvandine-clean --duplicates" "$(bigMean lorvandine-duplicates)"
    printf '%-34s %8.3f s  (lorvandine is %sx faster)\n' "mawk tolower dedupe" "$(bigMean mawk)" "$(ratio "$(bigMean mawk)" "$(bigMean lorvandine-duplicates)")"
    rm -f "$work"/out*.txt
    p=$(peak "$clean" --duplicates "$work/big.txt" -o "$work/out1.txt")
    printf 'Peak memory of --duplicates: %s KiB (%sx the input size)\n' "$p" "$(ratio "$((p * 1024))" "$bigSize")"
fi
