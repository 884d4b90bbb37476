#!/usr/bin/python3
"""What the screen reader Orca says of the editor.

Orca itself runs against the built program, both on a private Xvfb with
Openbox, in a private D-Bus session with its own accessibility bus. Orca starts
first and the program finds it as it would on a desktop, through the bus's
screen reader status. The window is worked only with real X key events
(xdotool), and each check reads what Orca said: Orca logs every utterance in
its debug output as "SPEECH OUTPUT: '...'", with or without a speech server.

    pixorante_orca.py --program BUILD/mfUnit/pixorante --workdir DIR

It needs orca, at-spi2-core and Debian's own python3; Orca's debug output is
kept in DIR/orca-debug.out.
"""

import json
import os
import pty
import re
import subprocess
import sys
import threading
import tty

from a11ysession import (TITLE, E2EFailure, Session, _die_with_parent, a11y_runner, cell_name,
                         stop_process, wait_until)

runner = a11y_runner(__doc__, needs=("orca",))
GRID = "Полотно 8x14"

# Orca's own defaults, but for what this machine lacks or the checks must not
# hear: no speech server (speech-dispatcher) and no braille display (BRLTTY);
# no echo of the keys pressed, so that everything said comes of the program's
# own events.
ORCA_SETTINGS = {
    "general": {"speechServerFactory": "", "enableBraille": False, "enableKeyEcho": False},
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "pronunciations": {},
    "keybindings": {},
}
# Orca 43 and Orca 48 (Debian 12 and 13) say it each in its own words.
ORCA_LISTENING = ("ORCA: Starting ATSPI registry.", "ORCA: Starting Atspi main event loop")
# Orca speaks all it says of an event before it logs the event's end.
EVENT_END = ("^^^^^ PROCESS ", "^^^^^ FINISHED ")
# Orca will not start while another Orca of the same user runs anywhere on
# the machine (it looks for one with pgrep), whatever its session: it runs in
# a PID namespace of its own, where it sees only itself.
ALONE = ["unshare", "--user", "--map-current-user", "--pid", "--fork", "--mount-proc",
         "--kill-child"]
UTTERANCE = re.compile(r" - SPEECH OUTPUT: '(.*)'(?: voice=\S+)?\s*(?:\{.*\}|None)?$")


# Where Tab goes from the grid; the tool buttons take no focus.
TAB_ORDER = ["Добавить >>", "Сохранить...", "Очистить все", "Выход", "Список символов"]

# What is done, with which key (none: the program starts), and how Orca's
# utterances begin after it: the first one with the first text, the others
# later in this order. Each step starts where the one before left the window.
# Landing on the grid, Orca reads the current cell's whole row.
# Orca 43 names the table before the row and says a cell's new state as
# "checked" or "not checked"; Orca 48 reads only the row's cells from the first
# and reads the cell's name, which carries its state, again. Orca 51 reads the
# row on opening too, but never after Tab or Shift+Tab (its
# should_read_full_row refuses a row after tab navigation): it names the table,
# gives its size and reads the current cell alone.
def steps(orca_major):
    if orca_major <= 43:
        opened = [TITLE, GRID, cell_name(0, 0, False), cell_name(7, 0, False)]
        checked, unchecked = ["checked"], ["not checked"]
        back = [GRID, cell_name(1, 0, False), cell_name(2, 0, True), cell_name(7, 0, False)]
    else:
        opened = [TITLE, cell_name(0, 0, False), cell_name(7, 0, False)]
        checked, unchecked = [cell_name(1, 0, True)], [cell_name(1, 0, False)]
        back = [cell_name(0, 0, False), cell_name(1, 0, False), cell_name(2, 0, True),
                cell_name(7, 0, False)]
    if orca_major >= 51:
        back = [GRID, "table with 14 rows 8 columns", cell_name(1, 0, False)]
    return [
        ("the window opens", None, opened),
        ("Right", "Right", [cell_name(1, 0, False)]),
        ("space", "space", checked),
        # The glyph moves off the current cell; the cells it moves onto are not
        # the focus and are not read.
        ("Alt+Right", "alt+Right", unchecked),
        *[(f"Tab to {name}", "Tab", [name]) for name in TAB_ORDER],
        *[(f"Shift+Tab to {name}", "shift+Tab", [name]) for name in reversed(TAB_ORDER[:-1])],
        ("Shift+Tab to the grid", "shift+Tab", back),
    ]


def orca_major_version():
    out = subprocess.run(["orca", "--version"], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, timeout=60).stdout
    found = re.search(r"(\d+)\.\d+", out)
    if found is None:
        raise E2EFailure(f"orca --version said {out!r}")
    return int(found.group(1))


def heard_in_order(said, expected):
    """Where in said the last expectation was met, when the utterances begin
    with expected[0] and the other expectations begin utterances after it, in
    order; None otherwise."""
    if not said or not said[0].startswith(expected[0]):
        return None
    position = 0
    for text in expected[1:]:
        position += 1
        while position < len(said) and not said[position].startswith(text):
            position += 1
        if position == len(said):
            return None
    return position


class Orca:
    """Orca on the desktop, its debug output read as it is written."""

    def __init__(self, desktop, workdir):
        self.desktop = desktop
        self.workdir = workdir
        self.debug_path = os.path.join(workdir, "orca-debug.out")
        self.process = None
        self._lock = threading.Lock()
        self._lines = []
        self._utterances = []  # (line number, text)
        self._last_event_end = -1
        self._reader = None

    def start(self):
        prefs = os.path.join(self.desktop.home, "orca")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as file:
            json.dump(ORCA_SETTINGS, file)
        # Orca writes its debug output through a buffered Python file, which
        # lets each line out at once only on a terminal: the debug file is a
        # pseudo-terminal, Orca's standard output.
        master, slave = pty.openpty()
        tty.setraw(slave)
        env = self.desktop.env(DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"])
        alone = ALONE if subprocess.call(ALONE + ["true"], stderr=subprocess.DEVNULL) == 0 else []
        with open(os.path.join(self.workdir, "orca.log"), "wb") as log:
            self.process = subprocess.Popen(
                alone + ["orca", "--user-prefs", prefs, "--debug-file", "/dev/stdout"], env=env,
                stdin=subprocess.DEVNULL, stdout=slave, stderr=log, preexec_fn=_die_with_parent)
        os.close(slave)
        self._reader = threading.Thread(target=self._read, args=(master,), daemon=True)
        self._reader.start()
        wait_until(self._listening, 60, "Orca to listen to the accessibility bus",
                   lambda: f"Orca's last lines: {self.last_lines()}")

    def _read(self, master):
        pending = b""
        with open(self.debug_path, "wb") as copy:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO once no process holds the terminal
                    break
                if not chunk:
                    break
                copy.write(chunk)
                copy.flush()
                *complete, pending = (pending + chunk).split(b"\n")
                with self._lock:
                    for line in (line.decode(errors="replace") for line in complete):
                        match = UTTERANCE.search(line)
                        if match:
                            self._utterances.append((len(self._lines), match.group(1)))
                        elif line.startswith(EVENT_END):
                            self._last_event_end = len(self._lines)
                        self._lines.append(line)
        os.close(master)

    def _listening(self):
        with self._lock:
            listening = any(line.endswith(ORCA_LISTENING) for line in self._lines)
        if not listening and self.process.poll() is not None:
            raise E2EFailure(f"orca ended with status {self.process.returncode}; "
                             f"its last lines: {self.last_lines()}")
        return listening

    def last_lines(self, count=5):
        with self._lock:
            return [line for line in self._lines if line.strip()][-count:]

    def mark(self):
        with self._lock:
            return len(self._utterances)

    def said_since(self, mark):
        with self._lock:
            return [text for _, text in self._utterances[mark:]]

    def expect(self, mark, expected, after):
        """What Orca has said since mark, once it has said what was expected
        and ended the event it said the last of it for."""
        def heard():
            with self._lock:
                said = self._utterances[mark:]
                last_event_end = self._last_event_end
            position = heard_in_order([text for _, text in said], expected)
            if position is None or said[position][0] > last_event_end:
                return None
            return [text for _, text in said]

        return wait_until(heard, 20, f"Orca to say {expected} after {after}",
                          lambda: f"Orca said {self.said_since(mark)} (see {self.debug_path})")

    def stop(self):
        # unshare ends Orca with itself; it may hold back SIGTERM.
        stop_process(self.process, grace=1)
        if self._reader is not None:
            self._reader.join(5)


def step(session, orca, key, expected, after):
    """Presses the key, or starts the program for none, and waits until Orca
    has said what was expected; what it said."""
    mark = orca.mark()
    if key:
        session.desktop.key(key)
    else:
        # No switch forces Qt's accessibility on: the program must find Orca.
        session.start_program()
    try:
        return f"Orca said {orca.expect(mark, expected, after)}"
    except E2EFailure:
        session.editor.require_running()
        raise


class OrcaSession:
    def __init__(self, session, orca, orca_major):
        self.session = session
        self.orca = orca
        self.steps = {after: (key, expected) for after, key, expected in steps(orca_major)}

    def step(self, after):
        key, expected = self.steps[after]
        return step(self.session, self.orca, key, expected, after)


@runner.setup
def private_session(args):
    major = orca_major_version()
    print(f"Orca {major}", flush=True)
    session = Session(os.path.abspath(args.program), os.path.abspath(args.workdir))
    orca = Orca(session.desktop, session.desktop.workdir)
    session.services.append(orca)
    try:
        session.start()
        yield OrcaSession(session, orca, major)
    finally:
        session.stop()


# Every Orca takes the same steps; only what it says differs.
for each_after, _, _ in steps(orca_major=0):
    runner.add(each_after, lambda context, after=each_after: context.step(after), ends_run=True)


if __name__ == "__main__":
    sys.exit(runner.main())
