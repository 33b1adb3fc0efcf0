#!/bin/bash
# The cleaner's manual page and its bash completion know every option that --help lists, and
# the completion offers what each option takes.
# Usage: test_OptionsDocumented.sh <lorvandine-clean> <packaging source folder>
set -euo pipefail
cleaner=$1
packaging=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The options are the leading words of the help's indented lines: "  -o, --output FILE  ...".
mapfile -t options < <("$cleaner" --help | awk '/^  -/ {
    for (i = 1; i <= NF && $i ~ /^-/; ++i) { sub(/,$/, "", $i); print $i } }')
((${#options[@]} >= 10)) || fail "only ${#options[@]} options found in --help"

# shellcheck source=packaging/lorvandine-clean.bash
source "$packaging/lorvandine-clean.bash"
complete_words() {
    COMP_WORDS=(lorvandine-clean "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _lorvandine_clean
    printf '%s\n' "${COMPREPLY[@]}"
}

offered=$(complete_words -)
for option in "${options[@]}"; do
    grep -qF -- "${option//-/\\-}" "$packaging/lorvandine-clean.1.in" ||
        fail "the manual page does not describe $option"
    grep -qxF -- "$option" <<<"$offered" || fail "the completion does not offer $option"
done
# Nothing offered that the cleaner does not know. (A here-string, not a pipe: grep -q may quit
# before printf has written everything, and under pipefail the writer's SIGPIPE would count.)
known=$(printf '%s\n' "${options[@]}")
while read -r option; do
    grep -qxF -- "$option" <<<"$known" ||
        fail "the completion offers $option, which --help does not list"
done <<<"$offered"

# Every encoding offered is one the cleaner accepts, and --encoding= works as a separate word.
encodings=$(complete_words --encoding '')
[ "$(complete_words --encoding = u)" = "$(grep '^u' <<<"$encodings")" ] ||
    fail "--encoding=u completes differently from --encoding u"
[ -n "$encodings" ] || fail "no encodings offered"
while read -r encoding; do
    "$cleaner" --encoding "$encoding" --duplicates </dev/null >/dev/null ||
        fail "the cleaner refuses the offered encoding $encoding"
done <<<"$encodings"

# Files after the options that take one, and for the input; nothing after a number or a size.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/keywords.txt"
for words in "--config $folder/key" "-o $folder/key" "--exclude-list $folder/key" "$folder/key"; do
    # shellcheck disable=SC2086 # the words are split on purpose
    [ "$(complete_words $words)" = "$folder/keywords.txt" ] || fail "no file offered after: $words"
done
[ -z "$(complete_words --seed '')" ] || fail "something offered for the number of --seed"
[ -z "$(complete_words --memory '')" ] || fail "something offered for the size of --memory"
# Only folders for --temp-dir.
mkdir "$folder/keyfolder"
[ "$(complete_words --temp-dir "$folder/key")" = "$folder/keyfolder" ] ||
    fail "not only the folder offered after --temp-dir"
[ "$(complete_words --temp-dir = "$folder/key")" = "$folder/keyfolder" ] ||
    fail "--temp-dir=DIR completes differently from --temp-dir DIR"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "The manual page and the completion cover all ${#options[@]} options"
