"""The private session the accessibility suites run in.

A suite runs in a D-Bus session bus of its own (the runner re-runs it under
dbus-run-session) and starts the accessibility bus on it: nothing it does
reaches the caller's desktop or the caller's screen reader. The program runs
on the end-to-end suite's X desktop and is started and found as there.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from editorwindow import TITLE, EditorWindow  # noqa: E402
from scenariorunner import Runner  # noqa: E402
from xdesktop import (DESKTOP_TOOLS, E2EFailure, XDesktop, _die_with_parent,  # noqa: E402
                      short_private_folder, stop_process, wait_until)

__all__ = ["TITLE", "E2EFailure", "Session", "cell_name", "a11y_runner", "wait_until",
           "stop_process", "_die_with_parent"]

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def a11y_runner(description, needs=()):
    """The runner of a suite in a private session; its scenarios run in
    order, each from where the one before left the program."""
    return Runner(description, needs=DESKTOP_TOOLS + ("dbus-send", BUS_LAUNCHER) + tuple(needs),
                  own_dbus_session=True, python_needs="gi")


def cell_name(column, row, is_set):
    """The accessible name of a grid cell."""
    return f"Столбец {column + 1}, строка {row + 1}: {'закрашена' if is_set else 'пусто'}"


class Session:
    """The accessibility bus, Xvfb with Openbox, services of the suite (each
    with start() and stop()) and the program, stopped in the reverse order."""

    def __init__(self, program, workdir, services=()):
        os.makedirs(workdir, exist_ok=True)
        self.bus = AccessibilityBus(workdir)
        self.desktop = XDesktop(workdir)
        self.editor = EditorWindow(self.desktop, program, workdir, "pixorante")
        self.services = list(services)

    def start(self):
        self.bus.start()
        self.desktop.start()
        for service in self.services:
            service.start()

    def start_program(self, **env):
        """Starts the program on the session's buses and waits until its
        window is shown and active."""
        self.editor.start(DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"], **env)

    def stop(self):
        self.editor.stop()
        for service in reversed(self.services):
            service.stop()
        self.desktop.stop()
        self.bus.stop()


class AccessibilityBus:
    """The at-spi bus launcher on the session bus, started by start() and
    ready once its bus answers.

    Without a runtime directory of its own the launcher puts the bus's socket
    at one path for all sessions of the user, ~/.cache/at-spi/bus, and the
    launcher of another session running at the same time takes it over."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.runtime = short_private_folder("pixorante-a11y-")  # short: socket path
        self.launcher = None

    def start(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        with open(os.path.join(self.workdir, "at-spi-bus.log"), "wb") as log:
            self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=log, preexec_fn=_die_with_parent)
        wait_until(self._answers, 20, "the accessibility bus to answer",
                   lambda: f"see {self.workdir}/at-spi-bus.log")

    def _answers(self):
        # A client that comes too early (Orca does) gets no answer and gives up.
        if self.launcher.poll() is not None:
            raise E2EFailure(f"at-spi-bus-launcher ended with status {self.launcher.returncode}")
        address = _dbus_send("--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                             "org.a11y.Bus.GetAddress")
        return address and _dbus_send(f"--bus={address}", "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId")

    def stop(self):
        stop_process(self.launcher)
        shutil.rmtree(self.runtime, ignore_errors=True)


def _dbus_send(*args):
    result = subprocess.run(["dbus-send", "--print-reply=literal", *args],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    return result.stdout.decode().strip() if result.returncode == 0 else None

