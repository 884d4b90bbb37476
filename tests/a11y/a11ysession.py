"""The private session the accessibility suites run in.

A suite re-runs itself under dbus-run-session, so that it has a D-Bus session
bus of its own, and starts the accessibility bus on it: nothing it does
reaches the caller's desktop or the caller's screen reader.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from xdesktop import E2EFailure, _die_with_parent, stop_process, wait_until  # noqa: E402

PRIVATE_SESSION = "PIXORANTE_ATSPI_PRIVATE_SESSION"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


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

