#!/bin/sh
# Runs a command as it runs beside a screen reader: on a D-Bus session of its own with the
# accessibility bus (AT-SPI) started, and Qt told to serve it although no reader asked. Without
# dbus-run-session or the bus launcher the test is skipped (exit code 77), saying why.
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    if [ -x "$candidate" ]; then
        launcher=$candidate
        break
    fi
done
if [ -z "$launcher" ] || ! command -v dbus-run-session >/dev/null 2>&1 ||
    ! command -v dbus-send >/dev/null 2>&1; then
    echo "SKIPPED: no accessibility bus; install the packages dbus and at-spi2-core" >&2
    exit 77
fi
if [ -z "${LORVANDINE_ACCESSIBILITY_SESSION:-}" ]; then
    LORVANDINE_ACCESSIBILITY_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

"$launcher" >/dev/null 2>&1 &
launched=$!
# The bus is up before the program starts, so that Qt finds it at once.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ]; then
        echo "The accessibility bus did not start" >&2
        kill "$launched" 2>/dev/null
        exit 1
    fi
    sleep 0.1
done
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
status=$?
kill "$launched" 2>/dev/null
wait "$launched" 2>/dev/null
exit $status
