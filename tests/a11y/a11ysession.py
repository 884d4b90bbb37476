"""The private session the accessibility suites run in, and their run loop.

A suite re-runs itself under dbus-run-session, so that it has a D-Bus session
bus of its own, and starts the accessibility bus on it: nothing it does
reaches the caller's desktop or the caller's screen reader. The program runs
on the end-to-end suite's X desktop and is started and found as there.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from editorwindow import TITLE, EditorWindow  # noqa: E402
from xdesktop import E2EFailure, XDesktop, _die_with_parent, stop_process, wait_until  # noqa: E402

__all__ = ["TITLE", "E2EFailure", "Session", "cell_name", "main", "run_checks", "wait_until",
           "stop_process", "_die_with_parent"]

PRIVATE_SESSION = "PIXORANTE_ATSPI_PRIVATE_SESSION"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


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


def run_checks(session, checks):
    """Starts the session and runs the checks in order, each from where the
    one before left the program: (name, function, ends_run), where ends_run
    says whether the later checks depend on this one passing. A check's
    function may return what it saw, printed with its PASS. Gives the number
    of failures."""
    failures = 0
    try:
        session.start()
        for name, function, ends_run in checks:
            try:
                seen = function()
            except E2EFailure as failure:
                failures += 1
                print(f"FAIL {name}: {failure}", flush=True)
                if ends_run:
                    break
            else:
                print(f"PASS {name}" + (f": {seen}" if seen is not None else ""), flush=True)
    except Exception:
        failures += 1
        traceback.print_exc()
    finally:
        session.stop()
    return failures


def main(script, description, run):
    """A suite's command line: --program and --workdir; runs run(program,
    workdir), which gives the number of failures, in a private session."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True)
    parser.add_argument("--workdir", required=True)
    args = parser.parse_args()
    enter_private_session(script, args.program, args.workdir)
    failures = run(args.program, args.workdir)
    print("OK" if failures == 0 else f"{failures} FAILED", flush=True)
    sys.exit(1 if failures else 0)


def enter_private_session(script, program, workdir):
    """Replaces this process with the script run again in a D-Bus session of
    its own; returns at once when it already runs in one."""
    if os.environ.get(PRIVATE_SESSION) == "1":
        return
    env = dict(os.environ, **{PRIVATE_SESSION: "1"})
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.execvpe("dbus-run-session",
               ["dbus-run-session", "--", sys.executable, os.path.abspath(script),
                "--program", os.path.abspath(program), "--workdir", os.path.abspath(workdir)],
               env)


class AccessibilityBus:
    """The at-spi bus launcher on the session bus, started by start() and
    ready once its bus answers.

    Without a runtime directory of its own the launcher puts the bus's socket
    at one path for all sessions of the user, ~/.cache/at-spi/bus, and the
    launcher of another session running at the same time takes it over."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.runtime = tempfile.mkdtemp(prefix="pixorante-a11y-")  # short: socket path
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

