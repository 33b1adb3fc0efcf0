#!/usr/bin/env bash
# Measures the accessibility events of a whole-list change (bench_EditorChangeEvents) as they go
# out beside a screen reader: on an accessibility bus of its own, on a virtual display, with a
# reader listening for text changes so that Qt sends them over D-Bus. Builds nothing: build
# bench_EditorChangeEvents first (configure with -DLORVANDINE_BUILD_BENCH=ON).
# Usage: bench/editor_events.sh [BUILD_DIR] [benchmark options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
bench=$build/bench/bench_EditorChangeEvents
[ -x "$bench" ] || {
    echo "$bench is missing: cmake --build $build --target bench_EditorChangeEvents"
    exit 2
}

# The reader: registers for text changes and takes every event until it is ended.
reader='
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
received = [0]
def on_change(event):
    received[0] += 1
listener = Atspi.EventListener.new(on_change)
listener.register("object:text-changed")
print("reader listening", flush=True)
Atspi.event_main()
'
export LORVANDINE_READER="$reader"
exec "$root/tests/support/WithAccessibilityBus.sh" "$root/tests/support/WithDisplay.sh" \
    bash -c '/usr/bin/python3 -c "$LORVANDINE_READER" & reader=$!
             sleep 1
             QT_QPA_PLATFORM=xcb "$@"
             status=$?
             kill $reader
             exit $status' bench "$bench" "$@"
