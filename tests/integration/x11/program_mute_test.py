#!/usr/bin/python3
"""The program under a window manager with a tray host, two buses playing, "Measure all buses" pressed in
the Operator window's room wizard: Panic (Ctrl+M in the mixer window) 1 s after the first bus's sweep is
heard alone, then cleared with the panic bar's "Un-mute". The swept bus stays muted by the
measurement while the other plays again, and the bus's mixer strip, the tray panel and /status say so
with the reason; the cleared panic says it too. Each surface's Unmute in turn (the strip's, the tray
panel's, the API's) plays the bus again and takes the note away everywhere. A last round with the user's
solo on the swept bus: the tray panel says the panic and clears it, the cleared panic says the solo keeps
every other bus silent, and once the bus is unmuted and unsoloed no window says so any longer.
Usage: program_mute_test.py PROGRAM"""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessible_tree_test import Session, finish, require_tools, wait_for  # noqa: E402
from panel_windows_test import tab_to  # noqa: E402
from bus_sweep_end_test import (PROGRESS_STEPS, SILENT_DB, buses, click, enabled, get,  # noqa: E402
                                open_measure_step, peaks, playing, sweep_progress, two_buses_playing,
                                write_calibration)

PANEL = "Veltro DSP"
NOTE = "Muted by the measurement: Panic was pressed while it played a test signal."
PANIC_TITLE = "PANIC \u2014 Master muted"
CLEARED = "Panic cleared."
SOLO_LINE = "Its solo keeps every other bus silent, so nothing plays until it is unmuted."
SWEEP_SECONDS = 5.0  # the wizard's sweep, whose progress runs 0 … PROGRESS_STEPS


def panel_open(session):
    return any(n["depth"] == 1 and n["name"] == PANEL and n["showing"] for n in session.dump())


def shown(session, window, role, name):
    """A shown node of `role` named `name` in a window whose title holds `window`."""
    return any(window in n["window"] and n["role"] == role and n["name"] == name and n["showing"]
               for n in session.dump())


def in_panel(session, role, name):
    """A shown node of `role` named `name` in the tray panel itself, not a window behind it."""
    return any(n["window"] == PANEL and n["role"] == role and n["name"] == name and n["showing"] for n in session.dump())


def swept_bus(session):
    return next(b for b in buses(session) if b["name"] == session.swept)


def open_panel(session):
    if not panel_open(session):
        session.tray.send_signal(signal.SIGUSR1)
        wait_for(lambda: panel_open(session), 20, "the tray panel")


def panic_during_the_first_sweep(session, operator, failures, round_name, clear=None):
    """Starts the sweeps, presses Panic 1 s into the first one and clears it (with the mixer's panic
    bar, or by `clear`)."""
    session.activate(operator)
    wait_for(lambda: enabled(session, "push button", "Measure all buses"), 30, "Measure all buses")
    soloed = any(b["isSoloed"] for b in buses(session))
    click(session, "push button", "Measure all buses")
    # The mixer in front before the sweep starts, so that the key goes at once.
    session.activate(session.window("Mixer"))

    def one_bus_sweeping():
        listed = buses(session)
        alone = sum(1 for b in listed if playing(b)) == 1 and sum(1 for b in listed if b["peakLeft"] <= SILENT_DB) == 1
        return time.monotonic() if alone else None

    # The isolated bus is silent until its signal is armed: the first one heard alone is the sweep. A
    # soloed bus plays alone before it too: then the wizard's progress through the 5 s sweep tells when
    # it began.
    if soloed:
        progress = wait_for(lambda: (lambda p: p if (p or 0) > 0 else None)(sweep_progress(session)), 40,
                            "the first sweep")
        started = time.monotonic() - SWEEP_SECONDS * progress / PROGRESS_STEPS
    else:
        started = wait_for(one_bus_sweeping, 40, "the first sweep")
    wait_for(lambda: time.monotonic() - started >= 1.0, 5, "1 s into the first sweep")
    session.run(["xdotool", "key", "--clearmodifiers", "ctrl+m"])
    pressed = time.monotonic() - started
    wait_for(lambda: get(session, "/status").get("panic"), 10, "the panic")
    print("%s: Panic pressed %.2f s after the first sweep was heard" % (round_name, pressed), flush=True)
    muted = wait_for(lambda: [b for b in buses(session) if b["programMute"]], 20, "the measurement's mute")
    session.swept = muted[0]["name"]
    if clear is None:
        click(session, "push button", "Un-mute")
    else:
        clear()
    wait_for(lambda: not get(session, "/status").get("panic"), 10, "the panic cleared")
    if soloed:
        return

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
    open_panel(session)
    for role, name, what in (("label", NOTE, "its note"), ("push button", unmute, "its Unmute")):
        if not shown(session, PANEL, role, name):
            failures.append("%s: the tray panel does not show %s %r" % (round_name, what, name))


def unmute_with(session, surface, failures):
    """The Unmute of `surface`; then the bus plays again and no surface says the mute."""
    unmute = "Unmute " + session.swept
    if surface == "the tray panel":
        open_panel(session)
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


def cleared_notices(session):
    """The cleared panic's notice as each window shows it: (window, text)."""
    return [(n["window"], n["name"]) for n in session.dump()
            if n["showing"] and n["name"].startswith(CLEARED) and ("Mixer" in n["window"] or "Operator" in n["window"])]


def solo_round(session, operator, failures):
    """The user's solo on the bus swept first; Panic 1 s into its sweep, said and cleared in the tray
    panel; the cleared panic says the solo; after Unmute and unsolo no window says it any longer."""
    name = "the user's solo"
    first = buses(session)[0]
    session.post("/bus/%s/solo" % first["id"], {"soloed": True})

    def clear_in_panel():
        open_panel(session)
        for role, label in (("label", PANIC_TITLE), ("push button", "Un-mute")):
            if not in_panel(session, role, label):
                failures.append("%s: the tray panel during the panic does not show the %s %r" % (name, role, label))
        master = [n["name"] for n in session.dump() if n["window"] == PANEL and n["role"] == "label"
                  and n["name"] in ("Muted", "0.0 dB")]
        print("%s: the tray panel's master reads %s during the panic" % (name, master), flush=True)
        # From the keyboard: the mixer's own "Un-mute" lies under the panel.
        if not tab_to(session, "Un-mute"):
            failures.append("%s: Tab never reaches the tray panel's \"Un-mute\"" % name)
        session.keys("space")

    panic_during_the_first_sweep(session, operator, failures, name, clear_in_panel)
    if panel_open(session):
        if in_panel(session, "label", PANIC_TITLE):
            failures.append("%s: the tray panel still says the panic after its clear" % name)
        session.keys("Escape")
    if session.swept != first["name"]:
        failures.append("%s: the sweep muted %s, not the soloed %s" % (name, session.swept, first["name"]))
    said = cleared_notices(session)
    if not any(SOLO_LINE in text and session.swept in text for _, text in said):
        failures.append("%s: the cleared panic does not say that the solo keeps the others silent: %r" % (name, said))
    windows = set(window for window, _ in said)
    print("%s: the cleared panic is said in %s" % (name, sorted(windows)), flush=True)

    # The strip's Unmute, then the user's unsolo: every bus plays and no window says otherwise.
    session.activate(session.window("Mixer"))
    click(session, "push button", "Unmute " + session.swept)
    wait_for(lambda: swept_bus(session)["programMute"] is None, 20, "the measurement's mute to end")
    after_unmute = cleared_notices(session)
    if any(SOLO_LINE in text or "nothing plays" in text for _, text in after_unmute):
        failures.append("%s: after Unmute a window still says nothing plays: %r" % (name, after_unmute))
    session.post("/bus/%s/solo" % first["id"], {"soloed": False})
    try:
        wait_for(lambda: all(playing(b) for b in buses(session)), 20, "every bus to play")
    except RuntimeError:
        failures.append("%s: after Unmute and unsolo not every bus plays: %s" % (name, peaks(buses(session))))
    left = cleared_notices(session)
    if left:
        failures.append("%s: the cleared panic's notice stays after its cause went: %r" % (name, left))
    print("%s: %s; notices left: %r" % (name, peaks(buses(session)), left), flush=True)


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
        print("--- the user's solo on the swept bus", flush=True)
        solo_round(session, operator, failures)
    except RuntimeError as error:
        failures.append(str(error))
    finally:
        status = finish(session, home, failures)
    return status


if __name__ == "__main__":
    sys.exit(main())
