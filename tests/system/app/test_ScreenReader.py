#!/usr/bin/python3
"""The window as a screen reader meets it over AT-SPI: the keyword list found by its role and
read, the case buttons by their names, an edit made through the list's editable text and the
Uppercase button pressed each told by one text-changed event of the change's real length, and
a list larger than one message of the bus read all the same, by ranges.

Usage: test_ScreenReader.py PROGRAM. Runs on an accessibility bus (WithAccessibilityBus.sh) and
a display; exits 77 when the AT-SPI bindings for Python are missing."""

import os
import subprocess
import sys
import tempfile

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as error:
    print(f"SKIPPED: no AT-SPI for Python ({error}); install gir1.2-atspi-2.0 and python3-gi",
          file=sys.stderr)
    sys.exit(77)

TIMEOUT_MS = 20000


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(condition, what, timeout_ms=TIMEOUT_MS):
    """Runs the main loop (so that events arrive) until condition() holds."""
    loop = GLib.MainLoop()
    result = [None]

    def poll():
        result[0] = condition()
        if result[0]:
            loop.quit()
            return False
        return True

    def give_up():
        loop.quit()
        return False

    if poll():
        GLib.timeout_add(50, poll)
        GLib.timeout_add(timeout_ms, give_up)
        loop.run()
    if not result[0]:
        fail(f"timed out waiting for {what}")
    return result[0]


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(app, role, name):
    for node in descendants(app):
        if node.get_role() == role and node.get_name() == name:
            return node
    return None


def controls(app):
    return [(node.get_role_name(), node.get_name()) for node in descendants(app)]


def text_of(node):
    return Atspi.Text.get_text(node, 0, -1)


def start_window(program, home, *arguments):
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([program, *arguments], env=environment)
    app = wait_for(lambda: application(window.pid), "the window on the accessibility bus")
    keywords = wait_for(lambda: find(app, Atspi.Role.TEXT, "Keywords"), "the keyword list")
    return window, app, keywords


def stop_window(window):
    window.terminate()
    window.wait(timeout=10)


def read_larger_than_a_message(program, home):
    """A list whose UTF-8 passes D-Bus's 128 MiB limit: asked for all of it, the window answers
    with a start that fits, the reader reads on from where each answer ends, and the window
    stays on the bus."""
    line = "\u20ac" * 99 + "\n"  # three bytes of UTF-8 each
    lines = 460000
    path = os.path.join(home, "large.txt")
    with open(path, "w", encoding="utf-8") as large:
        large.write(line * lines)
    window, _, keywords = start_window(program, home, path)
    try:
        size = len(line) * lines
        # Loading 130 MiB, and answering with 32 MiB, takes a sanitizer build far longer than
        # a release build; the reader waits for it as a patient one would.
        wait_for(lambda: Atspi.Text.get_character_count(keywords) == size, "the large list",
                 timeout_ms=150000)
        Atspi.set_timeout(150000, 150000)
        first = Atspi.Text.get_text(keywords, 0, -1)
        if not 0 < len(first) < size or len(first.encode()) >= 128 << 20:
            fail(f"a read of all {size} characters gave {len(first)}")
        if first != (line * (len(first) // len(line) + 1))[:len(first)]:
            fail("the first answer is not the list's start")
        rest = Atspi.Text.get_text(keywords, len(first), len(first) + 5 * len(line))
        if rest != (line * 6)[len(first) % len(line):][:5 * len(line)]:
            fail(f"reading on from {len(first)} gave {rest[:20]!r}")
        if Atspi.Text.get_character_count(keywords) != size:
            fail("the window no longer answers after the large read")
    finally:
        stop_window(window)


def main():
    program = sys.argv[1]
    events = []

    def on_text_changed(event):
        events.append((event.type, event.detail1, event.detail2, event.any_data))

    # Registered before the window starts, so that it knows a reader wants these events.
    listener = Atspi.EventListener.new(on_text_changed)
    listener.register("object:text-changed")

    with tempfile.TemporaryDirectory() as home:
        window, app, keywords = start_window(program, home)
        try:
            for name in ("Title case", "Uppercase", "Lowercase"):
                if find(app, Atspi.Role.PUSH_BUTTON, name) is None:
                    fail(f"no button named {name!r} among {controls(app)!r}")
            if find(app, Atspi.Role.FILLER, "Lorvandine banner") is None:
                fail(f"no banner named among {controls(app)!r}")
            if text_of(keywords) != "":
                fail(f"the new list reads {text_of(keywords)!r}")

            # An edit a reader makes is told back as one insertion of its text.
            typed = "alpha\nбета"
            if not Atspi.EditableText.insert_text(keywords, 0, typed, len(typed)):
                fail("the list refused an insertion")
            wait_for(lambda: events, "a text-changed event after the insertion")
            if text_of(keywords) != typed:
                fail(f"after the insertion the list reads {text_of(keywords)!r}")
            if events != [("object:text-changed:insert", 0, len(typed), typed)]:
                fail(f"the insertion was told as {events!r}")

            # A command on the whole list: one change, told as a removal and an insertion.
            events.clear()
            upper = find(app, Atspi.Role.PUSH_BUTTON, "Uppercase")
            Atspi.Action.do_action(upper, 0)
            wait_for(lambda: text_of(keywords) == typed.upper(), "the list in uppercase")
            wait_for(lambda: len(events) >= 2, "the text-changed events of the case change")
            kinds = [kind for kind, *_ in events]
            if kinds != ["object:text-changed:delete", "object:text-changed:insert"]:
                fail(f"the case change was told as {events!r}")
            if events[1][1:] != (0, len(typed), typed.upper()):
                fail(f"the case change inserted {events[1]!r}")

            # A longer list: the events tell its real length, and show its start.
            events.clear()
            longer = "".join(f"keyword {i}\n" for i in range(3000))
            Atspi.EditableText.insert_text(keywords, len(typed), longer, len(longer))
            size = len(typed) + len(longer)
            wait_for(lambda: (events and events[-1][:3] ==
                              ("object:text-changed:insert", len(typed), len(longer))),
                     "the insertion of the longer list")
            events.clear()
            Atspi.Action.do_action(upper, 0)
            wait_for(lambda: len(events) >= 2, "the text-changed events of the longer list")
            told = [(kind, position, length) for kind, position, length, _ in events]
            # The window trims the list it changes: the last line break goes.
            now = Atspi.Text.get_character_count(keywords)
            if told != [("object:text-changed:delete", 0, size),
                        ("object:text-changed:insert", 0, now)] or now < size - 1:
                fail(f"the case change of {size} characters was told as {told!r}")
            # Only the start travels with the events, however long the list.
            shown = events[1][3]
            if not shown.startswith((typed + longer[:1000]).upper()) or len(shown) > 4096:
                fail(f"the case change showed {len(shown)} characters: {shown[:40]!r}")
        finally:
            stop_window(window)
        read_larger_than_a_message(program, home)
    listener.deregister("object:text-changed")
    print("PASS: the list, its names, its text-changed events and a large list as a screen "
          "reader gets them")


if __name__ == "__main__":
    main()
