#!/usr/bin/python3
"""The program on a private X display with a window manager, used with the keyboard only, the focus
read through AT-SPI after every key: the tray panel opens with a banner ("Some settings were not
taken as stored"); Tab reaches its Dismiss; Space dismisses it; a second Space lands on what the
program gave the focus to. Nothing is muted and processing still runs. The panel's "EQ ON" with the
focus at a stop: the focus goes to a control that changes nothing, and back once processing runs.
The Operator window's "EQ ON" with the focus at Ctrl+.: the same, never the toolbar's master Mute.
Ctrl+Shift+O in the mixer brings the Operator window back with the focus where it was, and opens it
again after Ctrl+W with the focus in the shown page, on every tab: never on a page tab.
"Import folder…" from the Operator window, its dialog turned down: that window is active again.
Usage: keyboard_focus_test.py PROGRAM"""
import json
import os
import signal
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible_tree_test import Session, finish, require_tools, wait_for  # noqa: E402

# What the program may never put the focus on by itself.
USER_ONLY = ("Mute", "Master mute", "Master strip mute", "Solo", "Stop", "Start", "Quit", "Panic", "Remove", "Delete", "Reset")


def status(session):
    port = session.env["VELTRO_API_PORT"]
    return json.loads(urllib.request.urlopen("http://127.0.0.1:%s/status" % port, timeout=10).read())


def focused(session):
    # A tab bar's current tab says it is focused beside the control that has the focus.
    nodes = [n for n in session.dump() if n["focused"] and n["depth"] > 1]
    controls = [n for n in nodes if n["role"] != "page tab"] or nodes
    return (controls[-1]["window"], controls[-1]["role"], controls[-1]["name"]) if controls else None


def tab_until(session, name):
    """Tabs until the control whose name starts with `name` has the focus (at most 40 times)."""
    for _ in range(40):
        at = focused(session)
        if at and at[2].startswith(name):
            return
        session.keys("Tab")


def operator_in_front(session):
    wait_for(lambda: "Operator" in session.run(["xdotool", "getactivewindow", "getwindowname"]).stdout, 20,
             "the Operator window in front")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    require_tools()
    home = tempfile.mkdtemp(prefix="veltro-focus-")
    # A settings file that cannot be read: the panel opens with its banner.
    os.makedirs(os.path.join(home, ".config", "veltro-dsp"), exist_ok=True)
    with open(os.path.join(home, ".config", "veltro-dsp", "settings.json"), "w") as f:
        f.write("{ not json")
    session = Session(sys.argv[1], home)
    failures, seen = [], []

    def note(what):
        at = focused(session)
        seen.append("%s: focus on %s" % (what, at))
        print(seen[-1], flush=True)
        return at

    try:
        wait_for(lambda: session.window("Mixer"), 30, "the mixer window")
        devices = wait_for(lambda: json.loads(urllib.request.urlopen(
            "http://127.0.0.1:%s/devices" % session.env["VELTRO_API_PORT"], timeout=10).read())["devices"], 20, "devices")
        session.post("/bus/add", {"deviceUID": devices[0]["uid"]})
        session.post("/processing/start", {})
        wait_for(lambda: status(session).get("processing"), 20, "processing")

        session.tray.send_signal(signal.SIGUSR1)
        # Each banner's Dismiss reads with what it dismisses ("Dismiss: …").
        wait_for(lambda: any(n["name"].startswith("Dismiss") for n in session.dump()), 20, "the panel's banner")
        note("panel opened")
        for _ in range(40):
            at = focused(session)
            if at and at[2].startswith("Dismiss"):
                break
            session.keys("Tab")
        at = note("after Tab")
        if not at or not at[2].startswith("Dismiss"):
            failures.append("Tab never reached the banner's Dismiss")
        session.keys("space")
        at = note("after Space on Dismiss")
        if at and at[2] in USER_ONLY:
            failures.append("the dismissed banner left the focus on %r" % at[2])
        session.keys("space")
        note("after the second Space")
        s = status(session)
        print("status: isMasterMuted=%s processing=%s" % (s.get("isMasterMuted"), s.get("processing")), flush=True)
        if s.get("isMasterMuted"):
            failures.append("the second Space muted the master")
        if not s.get("processing"):
            failures.append("the second Space stopped processing")

        # EQ ON with the focus while processing stops.
        for _ in range(40):
            at = focused(session)
            if at and at[2] in ("EQ ON", "EQ OFF"):
                break
            session.keys("Tab")
        at = note("Tab to EQ ON")
        if at and at[2] in ("EQ ON", "EQ OFF"):
            session.post("/processing/stop", {})
            wait_for(lambda: not status(session).get("processing"), 20, "the stop")
            at = note("after the stop hid EQ ON")
            if at and at[2] in USER_ONLY:
                failures.append("the stop left the focus on %r" % at[2])
            session.keys("space")
            s = status(session)
            print("after Space: isMasterMuted=%s processing=%s" % (s.get("isMasterMuted"), s.get("processing")))
            if s.get("isMasterMuted") or s.get("processing"):
                failures.append("Space after the stop muted the master or started processing")
            session.post("/processing/start", {})
            wait_for(lambda: status(session).get("processing"), 20, "the start")
            note("after processing started again")
        else:
            failures.append("Tab never reached EQ ON")
        session.keys("Escape")

        # The Operator window: EQ ON with the focus, Ctrl+. stops processing and hides it.
        session.activate(session.window("Mixer"))
        session.keys("ctrl+shift+o")
        wait_for(lambda: session.window("Operator"), 20, "the Operator window")
        session.activate(session.window("Operator"))
        for _ in range(60):
            at = focused(session)
            if at and at[2] in ("EQ ON", "EQ OFF") and "Operator" in at[0]:
                break
            session.keys("shift+Tab")
        at = note("Operator window: Shift+Tab to EQ ON")
        if at and at[2] in ("EQ ON", "EQ OFF"):
            session.keys("ctrl+period")
            wait_for(lambda: not status(session).get("processing"), 20, "the stop")
            at = note("after Ctrl+. hid EQ ON")
            if at and at[2] in USER_ONLY:
                failures.append("Ctrl+. left the focus on %r" % at[2])
            session.keys("space")
            s = status(session)
            print("after Space: isMasterMuted=%s processing=%s" % (s.get("isMasterMuted"), s.get("processing")), flush=True)
            if s.get("isMasterMuted"):
                failures.append("Space after Ctrl+. muted the master")
            session.keys("Escape")
            session.keys("ctrl+period")
            wait_for(lambda: status(session).get("processing"), 20, "the start")
            note("after Ctrl+. started processing again")
            if status(session).get("isMasterMuted"):
                failures.append("processing restarted silent")
        else:
            failures.append("Shift+Tab never reached the Operator window's EQ ON")

        # Ctrl+Shift+O from the mixer brings the Operator window back with the focus where the user
        # left it; closed and opened again by the same key, the focus is in the shown page. Never on a
        # page tab, where an arrow key changes the page.
        session.activate(session.window("Operator"))
        session.keys("ctrl+4")
        tab_until(session, "Import folder")
        left = note("Operator window: Tab to Import folder before the mixer")
        session.activate(session.window("Mixer"))
        session.keys("ctrl+shift+o")
        operator_in_front(session)
        at = note("after Ctrl+Shift+O raised the Operator window")
        if not at or at[1] == "page tab" or at != left:
            failures.append("Ctrl+Shift+O raised the Operator window with the focus on %r, not on %r" % (at, left))
        # On every tab: closed, then opened again by the key from the mixer.
        for tab in range(1, 6):
            session.activate(session.window("Operator"))
            session.keys("ctrl+%d" % tab)
            session.keys("ctrl+w")
            wait_for(lambda: not session.window("Operator"), 20, "the Operator window closed")
            session.activate(session.window("Mixer"))
            session.keys("ctrl+shift+o")
            wait_for(lambda: session.window("Operator"), 20, "the Operator window again")
            operator_in_front(session)
            wait_for(lambda: focused(session), 20, "a focus in the Operator window")
            at = note("tab %d: after Ctrl+Shift+O opened the Operator window again" % tab)
            if not at or at[1] == "page tab" or "Operator" not in at[0] or at[2] in USER_ONLY:
                failures.append("Ctrl+Shift+O opened the Operator window again on tab %d with the focus on %r" % (tab, at))
            # And raised while open, the mixer in front.
            session.activate(session.window("Mixer"))
            session.keys("ctrl+shift+o")
            operator_in_front(session)
            raised = note("tab %d: after Ctrl+Shift+O raised it" % tab)
            if raised != at:
                failures.append("Ctrl+Shift+O raised the Operator window on tab %d with the focus on %r, not on %r" % (tab, raised, at))

        # "Import folder…" on the Operator window's Profiles page, its file dialog turned down with
        # Escape: the Operator window is in front and active again, the focus back on the button.
        session.activate(session.window("Mixer"))
        session.activate(session.window("Operator"))
        session.keys("ctrl+4")
        tab_until(session, "Import folder")
        at = note("Operator window: Tab to Import folder")
        if at and at[2].startswith("Import folder"):
            session.keys("space")
            wait_for(lambda: "Operator" not in session.run(["xdotool", "getactivewindow", "getwindowname"]).stdout,
                     20, "the file dialog")
            print("file dialog: active window %r" % session.run(["xdotool", "getactivewindow", "getwindowname"]).stdout.strip())
            session.keys("Escape")
            active = session.run(["xdotool", "getactivewindow", "getwindowname"]).stdout.strip()
            at = note("after Escape on the file dialog (active window %r)" % active)
            if "Operator" not in active:
                failures.append("the file dialog's Escape left %r active, not the Operator window" % active)
            if not at or not at[2].startswith("Import folder"):
                failures.append("the file dialog's Escape left the focus on %r" % (at,))
        else:
            failures.append("Tab never reached Import folder")
    finally:
        code = finish(session, home, failures)
    return code


if __name__ == "__main__":
    sys.exit(main())
