#!/usr/bin/python3
"""The program under a window manager with a tray, driven from the keyboard: the tray panel's
"Operator" and "Mixer" close the panel and bring their window forward and active while the other
window covers it, and an Escape afterwards leaves it in front.
Usage: panel_windows_test.py PROGRAM"""
import signal
import sys
import tempfile

from accessible_tree_test import Session, finish, require_tools, wait_for

PANEL = "Veltro DSP"


def active_title(session):
    active = session.run(["xdotool", "getactivewindow"]).stdout.strip()
    return session.run(["xdotool", "getwindowname", active]).stdout.strip() if active else ""


def focused_in_panel(session):
    return next((n for n in session.dump() if n["focused"] and n["window"] == PANEL), None)


def tab_to(session, name):
    """Tabs through the open panel until its button `name` has the focus; False when it never does."""
    for _ in range(40):
        node = focused_in_panel(session)
        if node is not None and node["role"] == "push button" and node["name"] == name:
            return True
        session.keys("Tab")
    return False


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    require_tools()
    home = tempfile.mkdtemp(prefix="veltro-panel-")
    session = Session(sys.argv[1], home)
    failures = []
    try:
        mixer = wait_for(lambda: session.window("Mixer"), 90, "the mixer window")
        session.activate(mixer)
        session.keys("ctrl+shift+o")
        operator = wait_for(lambda: session.window("Operator"), 30, "the Operator window")
        for button, wanted, behind in (("Operator", "Operator", mixer), ("Mixer", "Mixer", operator)):
            session.activate(behind)
            if wanted in active_title(session):
                failures.append("%s: its window did not go behind" % button)
                continue
            session.tray.send_signal(signal.SIGUSR1)
            try:
                wait_for(lambda: any(n["depth"] == 1 and n["name"] == PANEL and n["showing"] for n in session.dump()), 20,
                         "the tray panel")
            except RuntimeError as error:
                failures.append("%s: %s" % (button, error))
                continue
            if not tab_to(session, button):
                failures.append("%s: Tab never reaches the panel's %r" % (button, button))
                session.keys("Escape")
                continue
            session.keys("space")
            try:
                wait_for(lambda: wanted in active_title(session), 10, "the %s window in front" % wanted)
            except RuntimeError:
                failures.append("%s: the active window is %r" % (button, active_title(session)))
            if any(n["depth"] == 1 and n["name"] == PANEL and n["showing"] for n in session.dump()):
                failures.append("%s: the panel stays open" % button)
            session.keys("Escape")
            if wanted not in active_title(session):
                failures.append("%s: after Escape the active window is %r" % (button, active_title(session)))
    finally:
        status = finish(session, home, failures)
    return status


if __name__ == "__main__":
    sys.exit(main())
