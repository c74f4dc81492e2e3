#!/usr/bin/python3
"""The program on a private X display, window manager, session bus and accessibility bus, read
through AT-SPI as a screen reader reads it: the mixer, the Operator window, the room-correction
wizard and the tray panel (opened through a status-notifier host) are in the accessible tree; no
control and nothing that takes the focus is unnamed; no two controls of a window read alike;
descriptions are plain text; every value that has a unit says it in its text.
Usage: accessible_tree_test.py PROGRAM [DUMP_FOLDER]"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "combo box", "slider", "dial",
                 "spin button", "text", "page tab", "entry", "password text", "menu item"}
BARE_NUMBER = re.compile(r"^[-+\u2212]?[0-9]+([.,][0-9]+)?$")
# Values that have no unit: a filter's Q, a count, a smoothing factor.
UNITLESS = re.compile(r"^((Band [0-9]+ )?Q|Default Q|Max Bands|Spectrum smoothing)(,|$)")
# What a knob or its typed entry sets, named alone: every knob belongs to one bus or band of several
# and says whose it is ("Living Room delay", "Band 2 Gain").
MARKUP = re.compile(r"<[A-Za-z/!][^>]*>|&[A-Za-z]+;|&#[0-9]+;")
NO_OWNER = re.compile(r"^(Delay|Frequency|Gain|Q|Crossover frequency|Volume)(, type value)?$", re.IGNORECASE)
TOOLS = ["Xvfb", "openbox", "xdotool", "dbus-daemon"]


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(0)


def require_tools():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing or not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("not installed: " + " ".join(missing or ["at-spi2-core"]))
    if subprocess.run([PYTHON, "-c", "import pyatspi"], capture_output=True).returncode != 0:
        skip("python3-pyatspi is not installed")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = check()
        if result:
            return result
        time.sleep(0.2)
    raise RuntimeError("timed out waiting for " + what)


class Session:
    def __init__(self, program, home):
        self.processes = []
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER"):
            self.env.pop(key, None)
        # The X server picks a free display itself and names it once it listens: tests that start
        # side by side never share one.
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                   pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as named:
            display = named.readline().strip()
        if not display:
            raise RuntimeError("the X server did not start")
        self.env["DISPLAY"] = ":" + display
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                               env=self.env, text=True)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.start(["openbox"])
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self.tray = self.start([PYTHON, os.path.join(HERE, "tray_host.py")], stdout=subprocess.PIPE)
        wait_for(lambda: self.tray.stdout.readline().startswith("ready"), 10, "the tray host")
        for name, sub in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                          ("XDG_STATE_HOME", ".local/state"), ("XDG_CACHE_HOME", ".cache")):
            path = os.path.join(home, sub)
            os.makedirs(path, exist_ok=True)
            self.env[name] = path
        # A runtime folder of its own: no audio server of the machine answers, so simulated devices play.
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env.pop("PIPEWIRE_REMOTE", None)
        self.env["VELTRO_API_PORT"] = str(free_port())
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"
        self.log = open(os.path.join(home, "program.log"), "w")
        self.program = self.start([program, "--mixer"], stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: self.tray.stdout.readline().startswith("item"), 20, "the tray icon")

    def start(self, command, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(command, env=self.env, text=True, **kwargs)
        self.processes.append(process)
        return process

    def run(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=120)

    def post(self, path, body):
        request = urllib.request.Request("http://127.0.0.1:%s%s" % (self.env["VELTRO_API_PORT"], path),
                                         data=json.dumps(body).encode(), method="POST")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read())

    def keys(self, *keys):
        self.run(["xdotool", "key", "--clearmodifiers"] + list(keys))
        time.sleep(1.0)

    def window(self, title):
        found = self.run(["xdotool", "search", "--onlyvisible", "--name", title]).stdout.split()
        return found[0] if found else None

    def activate(self, window):
        self.run(["xdotool", "windowactivate", "--sync", window])
        time.sleep(0.5)

    def dump(self):
        result = self.run([PYTHON, os.path.join(HERE, "accessible_dump.py"), "Veltro DSP"])
        if result.returncode != 0:
            raise RuntimeError("the dump failed: " + result.stderr)
        return json.loads(result.stdout)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()


def finish(session, home, failures):
    """Ends the session, prints the program's output when a check failed or the program ended, then
    every failure; the exit status."""
    ended = session.program.poll() is not None
    session.close()
    if ended or failures:
        with open(os.path.join(home, "program.log")) as log:
            print("program output:\n" + log.read()[-3000:])
    shutil.rmtree(home, ignore_errors=True)
    if ended:
        failures.append("the program ended during the test")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


def check(nodes, where):
    failures = []
    alike = {}
    for node in nodes:
        at = "%s: %s %r in %r" % (where, node["role"], node["name"], node["window"])
        if node["role"] in CONTROL_ROLES and node["name"].strip():
            # Two controls of one window that read alike, whatever their kinds and places (a
            # toolbar's and a strip's master mute), dimmed or not.
            alike.setdefault((node["window"], node["name"].strip()), []).append(node)
        if MARKUP.search(node.get("description") or ""):
            failures.append(at + " describes itself in markup: %r" % node["description"])
        if node["role"] in CONTROL_ROLES and not node["name"].strip():
            failures.append(at + " has no name")
        if (node["role"] == "dial" or node["name"].endswith(", type value")) and NO_OWNER.match(node["name"].strip()):
            failures.append(at + " is named without its bus or band")
        if node["focusable"] and node["depth"] > 1 and not node["name"].strip():
            failures.append(at + " takes the focus without a name")
        # What reads as focused without saying it takes the focus (a scroll area's viewport).
        if node["focused"] and node["depth"] > 1 and node["role"] != "page tab" and not node["focusable"]:
            failures.append(at + " reads as focused without saying it takes the focus")
        # A scroll bar's position is no value of the user's.
        if node["value"] is not None and node["role"] != "scroll bar" and not UNITLESS.match(node["name"]):
            text = node["text"]
            if text is None or not text.strip():
                failures.append(at + " gives its value %r with no text" % node["value"])
            elif BARE_NUMBER.match(text.strip()):
                failures.append(at + " gives its value as the bare number %r" % text)
    for (window, name), same in alike.items():
        if len(same) > 1:
            failures.append("%s: %d controls read %r in %r (%s)" % (where, len(same), name, window,
                                                                    ", ".join(n["role"] for n in same)))
    return failures


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    require_tools()
    out = sys.argv[2] if len(sys.argv) > 2 else None
    home = tempfile.mkdtemp(prefix="veltro-atspi-")
    session = Session(sys.argv[1], home)
    failures, seen = [], {}
    try:
        wait_for(lambda: session.window("Mixer"), 30, "the mixer window")
        # A bus with one EQ band, so that the pages show their strips, faders and knobs.
        devices = wait_for(lambda: json.loads(urllib.request.urlopen(
            "http://127.0.0.1:%s/devices" % session.env["VELTRO_API_PORT"], timeout=10).read())["devices"], 20, "devices")
        bus = session.post("/bus/add", {"deviceUID": devices[0]["uid"]})["busId"]
        session.post("/bus/%s/eq" % bus, {"bands": [{"type": "peaking", "freq": 250, "q": 1.0, "gain": -3}]})
        states = []

        def visit(name, must_hold):
            last = []

            def holds():
                last[:] = session.dump()
                return last if any(must_hold(x) for x in last) else None

            try:
                nodes = wait_for(holds, 20, name)
            except RuntimeError:
                failures.append(name + ": not in the accessible tree as expected")
                nodes = list(last)
            seen[name] = nodes
            states.append(name)
            failures.extend(check(nodes, name))

        visit("mixer", lambda n: n["role"] == "dial")
        session.activate(session.window("Mixer"))
        session.keys("ctrl+shift+o")
        visit("operator", lambda n: n["depth"] == 1 and "Operator" in n["name"])
        session.activate(session.window("Operator"))
        session.keys("ctrl+2")
        visit("operator EQ", lambda n: n["role"] == "dial" and n["name"] == "Band 1 Gain")
        session.keys("ctrl+3")
        visit("wizard", lambda n: n["role"] == "page tab" and n["name"] == "Devices step")
        session.tray.send_signal(signal.SIGUSR1)
        visit("tray panel", lambda n: n["depth"] == 1 and n["name"] == "Veltro DSP")
        if not any(n["role"] == "slider" and "dB" in (n["text"] or "") for n in seen["tray panel"]):
            failures.append("tray panel: no slider says its value in dB")
    finally:
        ended = session.program.poll() is not None
        session.close()
        if out:
            os.makedirs(out, exist_ok=True)
            for name, nodes in seen.items():
                with open(os.path.join(out, "atspi-" + name.replace(" ", "-") + ".json"), "w") as f:
                    json.dump(nodes, f, indent=1)
        if ended or failures:
            with open(os.path.join(home, "program.log")) as log:
                print("program output:\n" + log.read()[-3000:])
        shutil.rmtree(home, ignore_errors=True)
    for name in seen:
        print("%s: %d objects, %d controls" % (name, len(seen[name]),
                                               sum(1 for n in seen[name] if n["role"] in CONTROL_ROLES)))
    if ended:
        failures.append("the program ended during the test")
    failures = sorted(set(failures))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
