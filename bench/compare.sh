#!/usr/bin/env bash
# Times lorvandine-clean against its peers on an English and a Russian generated list, in one
# run, and prints each figure as a ratio against its peer measured in that run, the two lists
# side by side.
# Usage: bench/compare.sh [--busy[=N]] [BUILD_DIR] [COUNT] [BIG_COUNT]
#   --busy[=N] keep N other processes (default 1) spinning while measuring
#   COUNT      keywords of the main files (default 1000000)
#   BIG_COUNT  keywords of the big files measured against mawk (default 10000000; 0 skips them)
set -euo pipefail
busy=0
case "${1:-}" in
--busy) busy=1; shift ;;
--busy=*) busy=${1#--busy=}; shift ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-1000000}
bigCount=${3:-10000000}
work=$(mktemp -d)
hogs=()
cleanup() {
    for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine"; exit 2; }
command -v mawk >/dev/null || { echo "mawk is needed: apt-get install mawk"; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed: apt-get install time"; exit 2; }
cmake --build "$build" -j2 --target lorvandine-clean generate_keywords naive_dedupe >/dev/null
clean=$build/cli/lorvandine-clean
generate=$build/bench/generate_keywords
kinds=(en ru)
declare -A label=([en]=English [ru]=Russian) flag=([en]= [ru]=--russian)

# The English exclusions are ASCII, the Russian ones Windows-1251; one of each list's hundred
# occurs in its keywords.
{ for i in $(seq 0 98); do echo "zq$i"; done; echo tyres; } > "$work/excludes-en.txt"
{ for i in $(seq 0 98); do printf '\371\372%s\r\n' "$i"; done; printf '\360\345\354\356\355\362\r\n'; } \
    > "$work/excludes-ru.txt"
for kind in "${kinds[@]}"; do
    "$generate" ${flag[$kind]} "$count" > "$work/$kind.txt"
    iconv -f CP1251 -t UTF-8 "$work/$kind.txt" > "$work/$kind-utf8.txt"
done

for i in $(seq 1 "$busy"); do
    yes > /dev/null &
    hogs+=($!)
done

# Every program writes through the shell's '>' as mawk does; -o also syncs the file to disk,
# which is measured on its own row.
for kind in "${kinds[@]}"; do
    in=$work/$kind.txt
    hyperfine --warmup 1 --runs 7 --style none --export-csv "$work/$kind.csv" \
        -n duplicates "$clean --duplicates $in > $work/out1.txt" \
        -n output-file "$clean --duplicates $in -o $work/out2.txt" \
        -n mawk "LC_ALL=C mawk '!seen[tolower(\$0)]++' $in > $work/out3.txt" \
        -n naive "$build/bench/naive_dedupe < $in > $work/out4.txt" \
        -n do-all "$clean --do-all --seed 1 --exclude-list $work/excludes-$kind.txt --min-word 2 --max-word 6 --max-chars 10 $in > $work/out5.txt" \
        -n utf8 "$clean --duplicates --encoding utf-8 $work/$kind-utf8.txt > $work/out6.txt" \
        -n cat "cat $in > $work/out7.txt" >/dev/null
    # mawk's tolower leaves Cyrillic as it is, so only the English results must agree.
    if [ "$kind" = en ] && ! cmp -s "$work/out1.txt" "$work/out3.txt"; then
        echo "warning: lorvandine-clean and mawk differ on the English list"
    fi
    iconv -f CP1251 -t UTF-8 "$work/out1.txt" | cmp -s - "$work/out6.txt" ||
        echo "warning: the ${label[$kind]} list gives another result in UTF-8"
done

# field CSV NAME COLUMN: 2 is the mean wall time, 4 user, 5 system.
field() { awk -F, -v n="$2" -v c="$3" '$1 == n { print $c }' "$1"; }
wall() { field "$work/$1.csv" "$2" 2; }
cpu() { awk -v u="$(field "$work/$1.csv" "$2" 4)" -v s="$(field "$work/$1.csv" "$2" 5)" 'BEGIN { print u + s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-36s %-32s %s\n' "$1" "$2" "$3"; }
peakKiB() { { /usr/bin/time -v "$@" > /dev/null; } 2>&1 | awk '/Maximum resident set size/ { print $NF }'; }

echo "$count keywords: English $(stat -c %s "$work/en.txt") bytes, Russian $(stat -c %s "$work/ru.txt") bytes;" \
    "$busy other process(es) keeping cores busy"
row "" "English" "Russian"
cells() { # cells FUNCTION: the function's text for each list
    local out=()
    for kind in "${kinds[@]}"; do out+=("$("$1" "$kind")"); done
    row "$2" "${out[0]}" "${out[1]}"
}
c_dup() { printf '%.3f s, CPU %.3f s' "$(wall "$1" duplicates)" "$(cpu "$1" duplicates)"; }
faster() { # faster KIND PEER: how many times the peer's time --duplicates is, wall and CPU
    echo "$(ratio "$(wall "$1" "$2")" "$(wall "$1" duplicates)")x faster, CPU $(ratio "$(cpu "$1" "$2")" "$(cpu "$1" duplicates)")x"
}
times() { # times KIND NAME PEER: NAME's time as a multiple of PEER's, wall and CPU
    echo "$(ratio "$(wall "$1" "$2")" "$(wall "$1" "$3")")x, CPU $(ratio "$(cpu "$1" "$2")" "$(cpu "$1" "$3")")x"
}
c_mawk() { faster "$1" mawk; }
c_naive() { faster "$1" naive; }
c_cat() { times "$1" duplicates cat; }
c_out() { times "$1" output-file duplicates; }
c_doall() { times "$1" do-all duplicates; }
c_utf8() { times "$1" utf8 duplicates; }
c_peak() {
    local p
    p=$(peakKiB "$clean" --duplicates "$work/$1.txt" -o "$work/out1.txt")
    echo "$p KiB, $(ratio "$((p * 1024))" "$(stat -c %s "$work/$1.txt")")x the input"
}
c_peak8() {
    local p
    p=$(peakKiB "$clean" --duplicates --encoding utf-8 "$work/$1-utf8.txt" -o "$work/out1.txt")
    echo "$p KiB, $(ratio "$((p * 1024))" "$(stat -c %s "$work/$1-utf8.txt")")x the input"
}
cells c_dup "--duplicates"
cells c_mawk "  vs mawk tolower dedupe"
cells c_naive "  vs naive unordered_set"
cells c_cat "  time of cat: --duplicates takes"
cells c_out "-o FILE (synced), vs > FILE"
cells c_doall "--do-all, 100 excl., vs --duplicates"
cells c_utf8 "--encoding utf-8, vs Windows-1251"
cells c_peak "peak memory of --duplicates"
cells c_peak8 "peak memory, utf-8"

if [ "$bigCount" -gt 0 ]; then
    rm -f "$work"/*.txt
    for kind in "${kinds[@]}"; do
        "$generate" ${flag[$kind]} "$bigCount" > "$work/$kind.txt"
        hyperfine --warmup 0 --runs 1 --style none --export-csv "$work/$kind.csv" \
            -n duplicates "$clean --duplicates $work/$kind.txt > $work/out1.txt" \
            -n mawk "LC_ALL=C mawk '!seen[tolower(\$0)]++' $work/$kind.txt > $work/out3.txt" >/dev/null
        rm -f "$work"/out*.txt
    done
    echo "$bigCount keywords: English $(stat -c %s "$work/en.txt") bytes, Russian $(stat -c %s "$work/ru.txt") bytes"
    cells c_dup "--duplicates"
    cells c_mawk "  vs mawk tolower dedupe"
    cells c_peak "peak memory of --duplicates"
fi
