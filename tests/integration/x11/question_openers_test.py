#!/usr/bin/python3
"""The program under a window manager with a tray host, its setup changed since the active profile
"Alpha" was stored (a bus at -5 dB stored, -30 dB now): each row opens the unsaved-changes question
from the keyboard, choosing "Bravo" in the tray panel's Profile box one way. In every row the
question shows, with the focus on its answer, and every stored profile file is byte-equal until it
is answered; Escape then closes it and changes nothing: the same files, "Alpha" active and marked
modified, the bus at -30 dB. The row's keys go as a user's: one press and release each.
Usage: question_openers_test.py PROGRAM"""
import json
import os
import signal
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible_tree_test import Session, finish, require_tools, wait_for  # noqa: E402
from keyboard_focus_test import focused, status  # noqa: E402
from program_mute_test import panel_open  # noqa: E402

PANEL = "Veltro DSP"
QUESTION = "Save changes to 'Alpha'?"
STORED_DB, UNSAVED_DB = -5.0, -30.0

# A row per way the Profile box chooses: the keys after the box has the focus.
ROWS = [
    ("the tray panel's Profile box", "Alt+Down, Down, Return", ["alt+Down", "Down", "Return"]),
    ("the tray panel's Profile box", "Alt+Down, Down, Enter", ["alt+Down", "Down", "KP_Enter"]),
    ("the tray panel's Profile box", "Down, Return", ["Down", "Return"]),
    ("the tray panel's Profile box", "Down, Enter", ["Down", "KP_Enter"]),
]


def stored_files(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}


def bus_volume(session):
    return json.loads(urllib.request.urlopen("http://127.0.0.1:%s/status" % session.env["VELTRO_API_PORT"],
                                             timeout=10).read())["buses"][0]["volumeDb"]


def question_shown(session):
    return any(n["window"] == PANEL and n["name"] == QUESTION and n["showing"] for n in session.dump())


def kept(session, folder, files, row):
    """What must hold while the question waits and after its Escape: one line per difference."""
    wrong = []
    if stored_files(folder) != files:
        wrong.append("%s: a stored profile file changed" % row)
    s = status(session)
    if s.get("activeProfile") != "Alpha" or not s.get("activeProfileModified"):
        wrong.append("%s: the active profile is %r, modified %r" % (row, s.get("activeProfile"),
                                                                     s.get("activeProfileModified")))
    if abs(bus_volume(session) - UNSAVED_DB) > 0.01:
        wrong.append("%s: the bus is at %r dB, not the unsaved %r" % (row, bus_volume(session), UNSAVED_DB))
    return wrong


def run_row(session, folder, files, opener, way, keys, failures):
    row = "%s by %s" % (opener, way)
    if not panel_open(session):
        session.tray.send_signal(signal.SIGUSR1)
        wait_for(lambda: panel_open(session), 20, "the tray panel")
    for _ in range(40):
        at = focused(session)
        if at and at[0] == PANEL and at[1] == "combo box":
            break
        session.keys("Tab")
    else:
        failures.append("%s: Tab never reaches the Profile box" % row)
        return
    for key in keys:
        session.keys(key)
    try:
        wait_for(lambda: question_shown(session), 10, "the question")
    except RuntimeError:
        failures.append("%s: the question does not show (the active profile is now %r)" %
                        (row, status(session).get("activeProfile")))
        failures.extend(kept(session, folder, files, row))
        return
    at = focused(session)
    print("%s: the question shows, the focus on %s" % (row, at), flush=True)
    if not at or at[1] != "push button" or at[2] != "Save":
        failures.append("%s: the focus is on %r, not on the question's Save" % (row, at))
    failures.extend(kept(session, folder, files, row))
    session.keys("Escape")
    if question_shown(session):
        failures.append("%s: Escape leaves the question open" % row)
    failures.extend("%s, after Escape" % w for w in kept(session, folder, files, row))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    require_tools()
    home = tempfile.mkdtemp(prefix="veltro-questions-")
    session = Session(sys.argv[1], home)
    failures = []
    try:
        wait_for(lambda: session.window("Mixer"), 60, "the mixer window")
        devices = wait_for(lambda: json.loads(urllib.request.urlopen(
            "http://127.0.0.1:%s/devices" % session.env["VELTRO_API_PORT"], timeout=10).read())["devices"], 20, "devices")
        bus = session.post("/bus/add", {"deviceUID": devices[0]["uid"]})["busId"]
        session.post("/bus/%s/volume" % bus, {"volumeDb": STORED_DB})
        session.post("/profile/save", {"name": "Bravo"})
        session.post("/profile/save", {"name": "Alpha"})
        session.post("/bus/%s/volume" % bus, {"volumeDb": UNSAVED_DB})
        folder = os.path.join(home, ".local", "share", "Veltro DSP", "Profiles")
        files = stored_files(folder)
        if sorted(files) != ["Alpha.json", "Bravo.json"] or kept(session, folder, files, "before"):
            raise RuntimeError("the scene is not set: %s, %s" % (sorted(files), kept(session, folder, files, "before")))
        for opener, way, keys in ROWS:
            run_row(session, folder, files, opener, way, keys, failures)
            if kept(session, folder, files, "after"):
                break  # a row that wrote leaves no scene for the next ones
    except RuntimeError as error:
        failures.append(str(error))
    finally:
        status_code = finish(session, home, failures)
    return status_code


if __name__ == "__main__":
    sys.exit(main())
