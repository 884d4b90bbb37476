"""The real desktop portal (xdg-desktop-portal) on a private session bus,
with a recording Inhibit backend of the suite's own (inhibit_backend.py) as
the desktop's part.

The portal picks its backends by the desktop it is told of
(XDG_CURRENT_DESKTOP): 1.16 (Debian 12) by the UseIn= key of the *.portal
files, 1.18 and later (Debian 13 has 1.20, testing 1.22) by
<desktop>-portals.conf. XDG_DESKTOP_PORTAL_DIR names the one folder both
are read from, in place of the machine's own, so that no backend installed
on the machine answers. The bus activates no service: the portal's own
helpers it asks for (the permission store, the document portal) are
reported missing at once, and it allows every inhibitor then."""

import json
import os
import shutil
import subprocess
import sys

from xdesktop import (E2EFailure, _die_with_parent, dbus_address_value, short_private_folder,
                      stop_process, wait_until)

DESKTOP = "pixorante"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.pixorante"
PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_SERVICE_FILE = "/usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service"


def portal_program():
    """The portal's program, as its D-Bus service file names it; a bare
    name (never on the PATH) where the portal is not installed."""
    try:
        with open(PORTAL_SERVICE_FILE, encoding="utf-8") as service:
            for line in service:
                if line.startswith("Exec="):
                    return line[len("Exec="):].split()[0]
    except OSError:
        pass
    return "xdg-desktop-portal"


def backend_python():
    """A Python with the D-Bus and GLib bindings: Debian's python3-dbus and
    python3-gi are built for Debian's own python3 only."""
    for python in (sys.executable, "/usr/bin/python3"):
        if subprocess.call([python, "-c", "import dbus, gi"], stdin=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) == 0:
            return python
    raise E2EFailure("no Python with the dbus and gi modules (python3-dbus, python3-gi)")


class DesktopPortal:
    """Starts a bus, the backend and the portal in a folder of their own
    below workdir; calls() gives what the backend was asked."""

    def __init__(self, workdir, env):
        # A fresh folder: an earlier run's record must not count.
        self.folder = os.path.join(workdir, "portal")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.env = env
        self.record = os.path.join(self.folder, "calls.jsonl")
        # The bus's socket: a short path, whatever the work folder's is.
        self.bus_folder = short_private_folder("pixorante-bus-")
        self.processes = []
        self.address = None

    def log(self, name):
        return os.path.join(self.folder, f"{name}.log")

    def _start(self, name, command, env):
        with open(self.log(name), "wb") as log:
            process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=log, preexec_fn=_die_with_parent)
        self.processes.append(process)
        return process

    def output(self, name):
        with open(self.log(name), "rb") as log:
            return log.read().decode(errors="replace")

    def start(self):
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w", encoding="utf-8") as file:
            listen = f"unix:dir={dbus_address_value(self.bus_folder)}"
            file.write(f"<busconfig><type>session</type><listen>{listen}</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
        bus = self._start("bus", ["dbus-daemon", f"--config-file={config}", "--nofork",
                                  "--print-address=1"], self.env)
        # The address is the bus's first line; its log holds nothing else.
        self.address = wait_until(lambda: self._bus_address(bus), 10, "the bus's address",
                                  lambda: self.output("bus"))

        portals = os.path.join(self.folder, "portals")
        os.makedirs(portals, exist_ok=True)
        with open(os.path.join(portals, f"{DESKTOP}.portal"), "w", encoding="utf-8") as file:
            file.write(f"[portal]\nDBusName={BACKEND_NAME}\n"
                       f"Interfaces=org.freedesktop.impl.portal.Inhibit;\nUseIn={DESKTOP}\n")
        with open(os.path.join(portals, f"{DESKTOP}-portals.conf"), "w",
                  encoding="utf-8") as file:
            file.write(f"[preferred]\ndefault={DESKTOP}\n")
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=self.address)

        backend = self._start("backend", [backend_python(),
                                          os.path.join(os.path.dirname(__file__),
                                                       "inhibit_backend.py"),
                                          BACKEND_NAME, self.record], env)
        wait_until(lambda: self._alive(backend, "backend") and "ready" in self.output("backend"),
                   20, "the Inhibit backend on the bus", lambda: self.output("backend"))

        portal = self._start("portal", [portal_program(), "--verbose"],
                             dict(env, XDG_CURRENT_DESKTOP=DESKTOP, XDG_DESKTOP_PORTAL_DIR=portals))
        wait_until(lambda: self._alive(portal, "portal") and self.owns(PORTAL_NAME), 30,
                   f"the portal to own {PORTAL_NAME}", lambda: self.output("portal")[-1500:])

    def _bus_address(self, bus):
        self._alive(bus, "bus")
        first = self.output("bus").split("\n", 1)
        return first[0].strip() if len(first) > 1 else None

    def _alive(self, process, name):
        if process.poll() is not None:
            raise E2EFailure(f"the {name} ended with status {process.returncode}: "
                             f"{self.output(name)[-1500:]}")
        return True

    def owns(self, name):
        """Whether name has an owner on the bus."""
        result = subprocess.run(
            ["dbus-send", f"--bus={self.address}", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        return result.returncode == 0 and b"boolean true" in result.stdout

    def calls(self):
        """What the backend was asked, in order."""
        try:
            with open(self.record, encoding="utf-8") as record:
                return [json.loads(line) for line in record if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def described_calls(self):
        """The calls as "Inhibit" and "Close N", N the Inhibit (from 1)
        whose request was closed."""
        handles, described = [], []
        for call in self.calls():
            if call["call"] == "Inhibit":
                handles.append(call["handle"])
                described.append("Inhibit")
            elif call["handle"] in handles:
                described.append(f"Close {handles.index(call['handle']) + 1}")
            else:
                described.append(f"Close {call['handle']}")
        return described

    def wait_calls(self, expected, after, timeout=10):
        wait_until(lambda: self.described_calls() == expected, timeout,
                   f"the portal's backend to have been asked {expected} after {after}",
                   self.described_calls)

    def failure_details(self):
        yield f"backend calls: {self.calls()}"
        for name in ("portal", "backend"):
            yield f"{name} log: {self.log(name)}"

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes.clear()
        shutil.rmtree(self.bus_folder, ignore_errors=True)
