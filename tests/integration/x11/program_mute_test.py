#!/usr/bin/python3
"""The program under a window manager with a tray host, two buses playing, "Measure all buses" pressed in
the Operator window's room wizard: Panic (Ctrl+M in the mixer window) 1 s after the first bus's sweep is
heard alone, then cleared with the panic bar's "Un-mute". The swept bus stays muted by the
measurement while the other plays again, and the bus's mixer strip, the tray panel and /status say so
with the reason; the cleared panic says it too. Each surface's Unmute in turn (the strip's, the tray
panel's, the API's) plays the bus again and takes the note away everywhere.
Usage: program_mute_test.py PROGRAM"""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible_tree_test import Session, finish, require_tools, wait_for  # noqa: E402
from panel_windows_test import tab_to  # noqa: E402
from bus_sweep_end_test import (SILENT_DB, buses, click, enabled, get, open_measure_step,  # noqa: E402
                                peaks, playing, two_buses_playing, write_calibration)

PANEL = "Veltro DSP"
NOTE = "Muted by the measurement: Panic was pressed while it played a test signal."


def panel_open(session):
    return any(n["depth"] == 1 and n["name"] == PANEL and n["showing"] for n in session.dump())


def shown(session, window, role, name):
    """A shown node of `role` named `name` in a window whose title holds `window`."""
    return any(window in n["window"] and n["role"] == role and n["name"] == name and n["showing"]
               for n in session.dump())


def swept_bus(session):
    return next(b for b in buses(session) if b["name"] == session.swept)


def panic_during_the_first_sweep(session, operator, failures, round_name):
    """Starts the sweeps, presses Panic 1 s into the first one and clears it."""
    session.activate(operator)
    wait_for(lambda: enabled(session, "push button", "Measure all buses"), 30, "Measure all buses")
    click(session, "push button", "Measure all buses")
    # The mixer in front before the sweep starts, so that the key goes at once.
    session.activate(session.window("Mixer"))

    def one_bus_sweeping():
        listed = buses(session)
        alone = sum(1 for b in listed if playing(b)) == 1 and sum(1 for b in listed if b["peakLeft"] <= SILENT_DB) == 1
        return time.monotonic() if alone else None

    # The isolated bus is silent until its signal is armed: the first one heard alone is the sweep.
    started = wait_for(one_bus_sweeping, 40, "the first sweep")
    wait_for(lambda: time.monotonic() - started >= 1.0, 5, "1 s into the first sweep")
    session.run(["xdotool", "key", "--clearmodifiers", "ctrl+m"])
    pressed = time.monotonic() - started
    wait_for(lambda: get(session, "/status").get("panic"), 10, "the panic")
    print("%s: Panic pressed %.2f s after the first sweep was heard" % (round_name, pressed), flush=True)
    muted = wait_for(lambda: [b for b in buses(session) if b["programMute"]], 20, "the measurement's mute")
    session.swept = muted[0]["name"]
    click(session, "push button", "Un-mute")
    wait_for(lambda: not get(session, "/status").get("panic"), 10, "the panic cleared")

    listed = []

    def others_play():
        listed[:] = buses(session)
        return all(playing(b) for b in listed if b["name"] != session.swept)

    try:
        wait_for(others_play, 20, "the other bus to play again")
    except RuntimeError:
        failures.append("%s: after the panic not every other bus plays: %s" % (round_name, peaks(listed)))
    bus = swept_bus(session)
    if bus["peakLeft"] > SILENT_DB or not bus["isMuted"]:
        failures.append("%s: the swept bus is not held muted: %s" % (round_name, peaks([bus])))


def check_said(session, failures, round_name):
    """The swept bus's strip, the tray panel, /status and the cleared panic say the measurement muted it."""
    bus = swept_bus(session)
    mute = bus["programMute"]
    if not mute or mute.get("cause") != "panic" or mute.get("note") != NOTE:
        failures.append("%s: /status says %r for %s" % (round_name, mute, bus["name"]))
    unmute = "Unmute " + session.swept
    for role, name, what in (("label", NOTE, "its note"), ("push button", unmute, "its Unmute")):
        if not shown(session, "Mixer", role, name):
            failures.append("%s: the mixer strip does not show %s %r" % (round_name, what, name))
    if not any("Mixer" in n["window"] and n["name"].startswith("Panic cleared.") and session.swept in n["name"]
               for n in session.dump()):
        failures.append("%s: the cleared panic does not say that %s stays muted" % (round_name, session.swept))
    session.tray.send_signal(signal.SIGUSR1)
    wait_for(lambda: panel_open(session), 20, "the tray panel")
    for role, name, what in (("label", NOTE, "its note"), ("push button", unmute, "its Unmute")):
        if not shown(session, PANEL, role, name):
            failures.append("%s: the tray panel does not show %s %r" % (round_name, what, name))


def unmute_with(session, surface, failures):
    """The Unmute of `surface`; then the bus plays again and no surface says the mute."""
    unmute = "Unmute " + session.swept
    if surface == "the tray panel":
        if not panel_open(session):
            session.tray.send_signal(signal.SIGUSR1)
            wait_for(lambda: panel_open(session), 20, "the tray panel")
        # From the keyboard: the strip's Unmute of the same name lies under the panel.
        if not tab_to(session, unmute):
            failures.append("%s: Tab never reaches %r" % (surface, unmute))
        session.keys("space")
    else:
        session.keys("Escape")
        if surface == "the mixer strip":
            session.activate(session.window("Mixer"))
            click(session, "push button", unmute)
        else:
            session.post("/bus/%s/mute" % swept_bus(session)["id"], {"muted": False})
    try:
        wait_for(lambda: playing(swept_bus(session)), 20, "the bus to play again")
    except RuntimeError:
        failures.append("%s: its Unmute does not play the bus again: %s" % (surface, peaks(buses(session))))
    if swept_bus(session)["programMute"] is not None:
        failures.append("%s: /status still says the mute after its Unmute" % surface)
    if panel_open(session):
        session.keys("Escape")
    if shown(session, "Mixer", "push button", unmute):
        failures.append("%s: the strip still offers its Unmute" % surface)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    require_tools()
    home = tempfile.mkdtemp(prefix="veltro-program-mute-")
    session = Session(sys.argv[1], home)
    failures = []
    try:
        two_buses_playing(session)
        operator = open_measure_step(session, write_calibration(home))
        for surface in ("the mixer strip", "the tray panel", "the API"):
            print("--- unmuted with " + surface, flush=True)
            panic_during_the_first_sweep(session, operator, failures, surface)
            check_said(session, failures, surface)
            unmute_with(session, surface, failures)
            print("%s: %s" % (surface, peaks(buses(session))), flush=True)
    except RuntimeError as error:
        failures.append(str(error))
    finally:
        status = finish(session, home, failures)
    return status


if __name__ == "__main__":
    sys.exit(main())
