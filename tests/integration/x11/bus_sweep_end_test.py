#!/usr/bin/python3
"""The program under a window manager, two buses playing, "Measure all buses" pressed in the Operator
window's room wizard (the simulated microphone, calibrated by a file): halfway through the first bus's
sweep by the wizard's progress the program ends, by Ctrl+Q or by a kill. The sweep plays one bus alone
and leaves the user's switches untouched; at the next start with the same folders every bus has the
user's solo and mute as they were and plays once processing runs.
Usage: bus_sweep_end_test.py PROGRAM"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible_tree_test import HERE, PYTHON, Session, finish, require_tools, wait_for  # noqa: E402

DEVICES = ("sim:left-speaker", "sim:right-speaker")
SILENT_DB = -160.0
PLAYING_DB = -60.0
PROGRESS_STEPS = 1000  # the sweep's progress bar runs 0 … 1000
SWITCHES = ("isMuted", "isSoloed")


def get(session, path):
    port = session.env["VELTRO_API_PORT"]
    return json.loads(urllib.request.urlopen("http://127.0.0.1:%s%s" % (port, path), timeout=10).read())


def buses(session):
    return get(session, "/status")["buses"]


def answering(session):
    try:
        return get(session, "/status")
    except OSError:
        return None


def playing(bus):
    return isinstance(bus.get("peakLeft"), (int, float)) and bus["peakLeft"] > PLAYING_DB


def peaks(listed):
    return ", ".join("%s %.1f dB muted=%s soloed=%s" % (b["name"], b["peakLeft"], b["isMuted"], b["isSoloed"])
                     for b in listed)


def click(session, role, name):
    """Clicks the shown control `role` named `name` as a user would."""
    found = wait_for(lambda: session.run([PYTHON, os.path.join(HERE, "accessible_locate.py"), "Veltro DSP", role,
                                          name]).stdout.split(), 20, "the %s %r" % (role, name))
    session.run(["xdotool", "mousemove", "--sync", found[0], found[1], "click", "1"])
    time.sleep(0.5)


def enabled(session, role, name):
    return any(n["role"] == role and n["name"] == name and n["enabled"] for n in session.dump())


def sweep_progress(session):
    """The first bus's sweep progress in the wizard's progress bar, or None while no sweep plays."""
    bars = [n for n in session.dump() if n["role"] == "progress bar" and "Operator" in n["window"]]
    return bars[0]["value"] if bars and bars[0]["value"] is not None else None


def restart(session, program, home):
    """Starts the program again on the same display with the same folders."""
    session.log = open(os.path.join(home, "program.log"), "a")
    session.program = session.start([program, "--mixer"], stdout=session.log, stderr=subprocess.STDOUT)
    wait_for(lambda: answering(session), 60, "the control API after the restart")


def two_buses_playing(session):
    """Waits for the mixer window, adds a bus on each device, starts processing and waits until
    both play."""
    wait_for(lambda: session.window("Mixer"), 90, "the mixer window")
    for device in DEVICES:
        session.post("/bus/add", {"deviceUID": device})
    session.post("/processing/start", {})
    wait_for(lambda: len(buses(session)) == 2 and all(playing(b) for b in buses(session)), 20,
             "both buses to play")


def write_calibration(home):
    """A flat calibration file in `home`; its path."""
    calibration = os.path.join(home, "flat-calibration.txt")
    with open(calibration, "w") as f:
        f.write("".join("%g 0.0\n" % hz for hz in (20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000)))
    return calibration


def open_measure_step(session, calibration):
    """Opens the Operator window's room wizard, chooses the microphone, loads the calibration and goes
    on to the Measure step with "Measure all buses" enabled. Returns the Operator window."""
    session.activate(session.window("Mixer"))
    session.keys("ctrl+shift+o")
    operator = wait_for(lambda: session.window("Operator"), 30, "the Operator window")
    session.activate(operator)
    session.keys("ctrl+3")
    click(session, "combo box", "Microphone")
    session.keys("Down", "Return")
    wait_for(lambda: enabled(session, "push button", "Next"), 20, "Next after the microphone")
    click(session, "push button", "Next")
    click(session, "push button", "Load UMIK calibration\u2026")
    wait_for(lambda: session.window("Load Microphone Calibration"), 20, "the calibration file dialog")
    session.run(["xdotool", "type", "--delay", "10", calibration])
    session.keys("Return")
    wait_for(lambda: any(n["name"] == "Calibration file: " + os.path.basename(calibration) for n in session.dump()), 20,
             "the calibration to pass")
    click(session, "push button", "Next")
    wait_for(lambda: enabled(session, "push button", "Measure all buses"), 20, "Measure all buses")
    return operator


def sweep_and_end(session, calibration, ending, failures):
    """Sets the microphone up, starts "Measure all buses" and ends the program halfway through the
    first bus's sweep. Returns the buses as the user set them."""
    operator = open_measure_step(session, calibration)
    before = buses(session)
    click(session, "push button", "Measure all buses")
    during = []

    def one_bus_alone():
        during[:] = buses(session)
        return sum(1 for b in during if playing(b)) == 1 and sum(1 for b in during if b["peakLeft"] <= SILENT_DB) == 1

    try:
        wait_for(one_bus_alone, 30, "the sweep to play one bus alone")
    except RuntimeError:
        failures.append("%s: the sweep never plays one bus alone: %s" % (ending, peaks(during)))
    print("%s during the sweep: %s" % (ending, peaks(during)), flush=True)
    switches_as_left(before, during, "%s: during the sweep" % ending, failures)
    # Halfway through the first bus's sweep by the program's own clock (or later on a slow machine);
    # a switch the sweep set would be stored half a second after it was set.
    wait_for(lambda: (sweep_progress(session) or 0) >= PROGRESS_STEPS / 2, 30, "2.5 s into the sweep")
    if ending == "Ctrl+Q":
        session.activate(operator)
        session.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"])
        wait_for(lambda: session.program.poll() is not None, 30, "the program to quit")
        if session.program.returncode != 0:
            failures.append("Ctrl+Q: the program ended with %s" % session.program.returncode)
    else:
        session.program.send_signal(signal.SIGKILL)
        session.program.wait(timeout=30)
    return before


def switches_as_left(before, now, when, failures):
    """Adds a failure for every solo or mute that `now` reads otherwise than the user left it."""
    for was, bus in zip(before, now):
        for switch in SWITCHES:
            if bus[switch] != was[switch]:
                failures.append("%s %s of %s reads %s, the user left it %s" %
                                (when, switch, was["name"], bus[switch], was[switch]))


def check_next_start(session, before, ending, failures):
    if not get(session, "/status").get("processing"):
        session.post("/processing/start", {})
    now = []

    def every_bus_plays():
        now[:] = buses(session)
        return all(playing(b) for b in now)

    try:
        wait_for(every_bus_plays, 20, "every bus to play")
    except RuntimeError:
        failures.append("%s: at the next start not every bus plays: %s" % (ending, peaks(now)))
    print("%s at the next start: %s" % (ending, peaks(now)), flush=True)
    switches_as_left(before, now, "%s: at the next start" % ending, failures)
    if [b["id"] for b in now] != [b["id"] for b in before]:
        failures.append("%s: the next start has other buses: %s" % (ending, now))
    error = get(session, "/status").get("error")
    if error:
        failures.append("%s: the next start says %r" % (ending, error))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    require_tools()
    status = 0
    for ending in ("Ctrl+Q", "kill -9"):
        print("--- ended by " + ending, flush=True)
        home = tempfile.mkdtemp(prefix="veltro-sweep-end-")
        calibration = write_calibration(home)
        session = Session(sys.argv[1], home)
        failures = []
        try:
            two_buses_playing(session)
            before = sweep_and_end(session, calibration, ending, failures)
            restart(session, sys.argv[1], home)
            check_next_start(session, before, ending, failures)
        except RuntimeError as error:
            failures.append("%s: %s" % (ending, error))
        finally:
            status = max(status, finish(session, home, failures))
    return status


if __name__ == "__main__":
    sys.exit(main())
