#!/bin/sh
# Builds the Debian package with CPack, installs it into a temporary root with dpkg (never onto
# this machine), checks what it installed, and removes it again.
# Usage: test_DebianPackage.sh <build folder> <version> <ui: ON or OFF>
# Exit code 77 (skipped) where dpkg or desktop-file-validate is missing.
set -eu
build=$1
version=$2
ui=$3

for tool in dpkg dpkg-deb cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed; the package can only be built and tried with it" >&2
        exit 77
    fi
done
if [ "$ui" = ON ] && ! command -v desktop-file-validate >/dev/null 2>&1; then
    echo "SKIPPED: desktop-file-validate is missing; install the package desktop-file-utils" >&2
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# --- Build ------------------------------------------------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
fi
set -- "$work"/out/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "FAIL: expected one .deb in the output, found: $*" >&2
    exit 1
fi
deb=$1

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = lorvandine ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version is '$(field Version)', not $version"
depends=$(field Depends)
case $depends in *libc6*) ;; *) fail "Depends lacks the C library: '$depends'" ;; esac
if [ "$ui" = ON ]; then
    case $depends in *libqt6widgets6*) ;; *) fail "Depends lacks Qt Widgets: '$depends'" ;; esac
fi

# --- Install into a root of its own -----------------------------------------------------
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
# The dependencies are this machine's, not the empty root's.
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root "$@"; }
if ! dpkg_root --install "$deb" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: dpkg could not install the package" >&2
    exit 1
fi
dpkg_root --status lorvandine | grep -q '^Status: install ok installed' ||
    fail "dpkg does not count the package as installed"

usr=$root/usr
expected="bin/lorvandine-clean
share/man/man1/lorvandine-clean.1.gz
share/bash-completion/completions/lorvandine-clean"
if [ "$ui" = ON ]; then
    expected="$expected
bin/lorvandine
share/man/man1/lorvandine.1.gz
share/applications/lorvandine.desktop
share/icons/hicolor/scalable/apps/lorvandine.svg"
    for size in 16 24 32 48 64 128 256; do
        expected="$expected
share/icons/hicolor/${size}x${size}/apps/lorvandine.png"
    done
fi
# Exactly these files, nothing else (no headers, libraries, tests or benchmarks).
installed=$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "$expected" | LC_ALL=C sort)
if [ "$installed" != "$wanted" ]; then
    fail "installed files differ from those expected"
    printf '%s\n' "$wanted" >"$work/wanted"
    printf '%s\n' "$installed" >"$work/installed"
    diff -u "$work/wanted" "$work/installed" >&2 || true
fi
outside=$(cd "$root" && find . -type f ! -path './usr/*' ! -path './var/lib/dpkg/*')
[ -z "$outside" ] || fail "files outside /usr: $outside"

for program in lorvandine-clean lorvandine; do
    [ "$program" = lorvandine ] && [ "$ui" != ON ] && continue
    [ -x "$usr/bin/$program" ] || fail "$program is not executable"
done
"$usr/bin/lorvandine-clean" --version | grep -q "$version" ||
    fail "the installed cleaner does not report version $version"
cleaned=$(printf 'b\na\nB\n' | "$usr/bin/lorvandine-clean" --duplicates | od -An -c | tr -s ' ')
[ "$cleaned" = " b \r \n a \r \n" ] || fail "the installed cleaner gave:$cleaned"

gzip -t "$usr/share/man/man1/lorvandine-clean.1.gz" || fail "the manual page is not valid gzip"
if command -v man >/dev/null 2>&1; then
    for page in "$usr"/share/man/man1/*.1.gz; do
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page: $warnings"
    done
fi

if [ "$ui" = ON ]; then
    entry=$usr/share/applications/lorvandine.desktop
    desktop-file-validate "$entry" >&2 || fail "desktop-file-validate rejects the entry"
    grep -qx 'Exec=lorvandine %f' "$entry" || fail "the entry does not start lorvandine with a file"
    grep -q '^MimeType=.*text/plain;' "$entry" || fail "the entry does not offer to open text/plain"
    grep -qx 'Icon=lorvandine' "$entry" || fail "the entry's icon is not lorvandine"
    # Each PNG is as large as the folder it sits in says: the PNG header holds the size.
    for size in 16 24 32 48 64 128 256; do
        png=$usr/share/icons/hicolor/${size}x${size}/apps/lorvandine.png
        dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [ "$dimensions" = "${size}x${size}" ] || fail "$png is $dimensions"
    done
fi

# --- Remove -----------------------------------------------------------------------------
if ! dpkg_root --purge lorvandine >"$work/remove.log" 2>&1; then
    cat "$work/remove.log" >&2
    fail "dpkg could not remove the package"
fi
# Only dpkg's own records may remain; dpkg removes the folders it emptied.
left=$(cd "$root" && find . \( -type f -o -type l \) ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "files left after removal: $left"
if dpkg_root --status lorvandine 2>/dev/null | grep -q '^Status: install ok'; then
    fail "the package still counts as installed"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "The package $(basename "$deb") installs, works and removes cleanly"
