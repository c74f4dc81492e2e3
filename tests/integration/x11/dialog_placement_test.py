#!/usr/bin/python3
"""The program under a window manager: a question opens centred over its window, frame over frame,
at its first showing and at every later one.
Usage: dialog_placement_test.py PROGRAM"""
import json
import os
import sys
import tempfile
import time
import urllib.request

from accessible_tree_test import HERE, PYTHON, Session, finish, require_tools, wait_for

# Frames are centred to the pixel; an odd difference of sizes leaves one over.
TOLERANCE = 1


def frame(session, window):
    """(left, top, right, bottom) of a window's frame, from its content's place and the frame's extents."""
    info = session.run(["xwininfo", "-id", window]).stdout
    value = {}
    for line in info.splitlines():
        key, _, number = line.strip().partition(":")
        if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            value[key] = int(number)
    extents = session.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"]).stdout
    left, right, top, bottom = [int(v) for v in extents.split("=")[1].split(",")] if "=" in extents else (0, 0, 0, 0)
    x, y = value["Absolute upper-left X"], value["Absolute upper-left Y"]
    return (x - left, y - top, x + value["Width"] + right, y + value["Height"] + bottom)


def centre(box):
    return ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)


def visible_windows(session):
    return set(session.run(["xdotool", "search", "--onlyvisible", "--name", "."]).stdout.split())


def click(session, role, name):
    """Clicks a control as the mouse does; False while it does not show."""
    result = session.run([PYTHON, os.path.join(HERE, "accessible_locate.py"), "Veltro DSP", role, name])
    if result.returncode != 0:
        return False
    x, y = result.stdout.split()
    session.run(["xdotool", "mousemove", x, y, "click", "1"])
    return True


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    require_tools()
    home = tempfile.mkdtemp(prefix="veltro-placement-")
    session = Session(sys.argv[1], home)
    failures = []
    try:
        mixer = wait_for(lambda: session.window("Mixer"), 90, "the mixer window")
        port = session.env["VELTRO_API_PORT"]
        devices = wait_for(lambda: json.loads(urllib.request.urlopen(
            "http://127.0.0.1:%s/devices" % port, timeout=10).read())["devices"], 20, "devices")
        for device in devices[:2]:
            session.post("/bus/add", {"deviceUID": device["uid"]})
        buses = wait_for(lambda: json.loads(urllib.request.urlopen(
            "http://127.0.0.1:%s/status" % port, timeout=10).read())["buses"], 20, "the buses")
        remove = "Remove " + buses[0]["name"]
        session.activate(mixer)
        wait_for(lambda: click(session, "radio button", "Hardware"), 20, "the Hardware page's button")
        for showing in (1, 2, 3):
            before = visible_windows(session)
            wait_for(lambda: click(session, "push button", remove), 20, "the first bus's Remove button")
            question = wait_for(lambda: sorted(visible_windows(session) - before), 20, "the question")[0]
            # The window manager framed it: its extents are set.
            wait_for(lambda: "=" in session.run(["xprop", "-id", question, "_NET_FRAME_EXTENTS"]).stdout, 20,
                     "the question's frame")
            # The window manager may still be moving it: the frames are read until they stand
            # centred, or as they stand at the end.
            reading = {}

            def centred():
                over, asked = frame(session, mixer), frame(session, question)
                reading["frames"] = (over, asked)
                reading["offset"] = tuple(a - b for a, b in zip(centre(asked), centre(over)))
                return all(abs(d) <= TOLERANCE for d in reading["offset"])

            deadline = time.monotonic() + 10
            while not centred() and time.monotonic() < deadline:
                time.sleep(0.1)
            over, asked = reading["frames"]
            dx, dy = reading["offset"]
            print("showing %d: window frame %s, question frame %s" % (showing, over, asked))
            if abs(dx) > TOLERANCE or abs(dy) > TOLERANCE:
                failures.append("showing %d: the question's frame is %+g, %+g px off the window's centre" %
                                (showing, dx, dy))
            session.keys("Escape")
            wait_for(lambda: question not in visible_windows(session), 20, "the question to close")
    finally:
        status = finish(session, home, failures)
    return status


if __name__ == "__main__":
    sys.exit(main())
