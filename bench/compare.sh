#!/usr/bin/env bash
# Times lorvandine-clean against its peers on the same generated file, in one run, and prints
# each figure as a ratio against its peer. Usage: bench/compare.sh [BUILD_DIR] [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" -j2 --target lorvandine-clean generate_keywords naive_dedupe >/dev/null
clean=$build/cli/lorvandine-clean
"$build/bench/generate_keywords" "$count" > "$work/keywords.txt"
for i in $(seq 0 99); do echo "zq$i"; done > "$work/excludes.txt"
echo "Input: $count keywords, $(stat -c %s "$work/keywords.txt") bytes"

command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine"; exit 2; }
hyperfine --warmup 1 --runs 5 --style basic --export-csv "$work/times.csv" \
    -n lorvandine-duplicates "$clean --duplicates $work/keywords.txt -o $work/out1.txt" \
    -n mawk "LC_ALL=C mawk '!seen[tolower(\$0)]++' $work/keywords.txt > $work/out2.txt" \
    -n naive-unordered-set "$build/bench/naive_dedupe < $work/keywords.txt > $work/out3.txt" \
    -n lorvandine-do-all "$clean --do-all --seed 1 --exclude-list $work/excludes.txt --min-word 2 --max-word 6 --max-chars 10 $work/keywords.txt -o $work/out4.txt" \
    -n cat "cat $work/keywords.txt > $work/out5.txt" >/dev/null

mean() { awk -F, -v n="$1" '$1 == n { print $2 }' "$work/times.csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
d=$(mean lorvandine-duplicates)
printf '%-32s %8.3f s\n' "lorvandine-clean --duplicates" "$d"
printf '%-32s %8.3f s  (lorvandine is %sx faster)\n' "mawk tolower dedupe" "$(mean mawk)" "$(ratio "$(mean mawk)" "$d")"
printf '%-32s %8.3f s  (lorvandine is %sx faster)\n' "naive unordered_set" "$(mean naive-unordered-set)" "$(ratio "$(mean naive-unordered-set)" "$d")"
printf '%-32s %8.3f s  (%sx the time of --duplicates)\n' "lorvandine-clean --do-all" "$(mean lorvandine-do-all)" "$(ratio "$(mean lorvandine-do-all)" "$d")"
printf '%-32s %8.3f s\n' "cat" "$(mean cat)"

peak=$( { /usr/bin/time -f %M "$clean" --duplicates "$work/keywords.txt" -o "$work/out1.txt"; } 2>&1 | tail -1)
printf 'Peak memory of --duplicates: %s KiB (%s x the input size)\n' "$peak" \
    "$(ratio "$((peak * 1024))" "$(stat -c %s "$work/keywords.txt")")"
