#!/usr/bin/env python3
"""The editor in an Xfce session: a log-off asked for through xfce4-session
while the editor runs, and the session manager killed under it.

    xsmp_logout.py --program BUILD/mfUnit/pixorante --workdir DIR [--only NAME ...]

Each scenario has a session of its own on one shared Xvfb: a private D-Bus
session bus (dbus-daemon), xfce4-session on it with a failsafe session whose
one client is Openbox, and the editor started from the session's XDG
autostart folder, as a user's session starts it, through a wrapper that
writes the editor's process id and, once it ends, its exit status to files.
The log-off is xfce4-session-logout --logout --fast: no Xfce dialog, and the
session is not saved (nothing is restarted from it). Every question box the
editor shows during a log-off is counted by a watcher that polls the
window tree, so a second one shows even when it comes and goes by itself.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

from editorwindow import (EMPTY, QUESTION_TITLE, EditorWindow, _die_with_parent, expect_file,
                          glyph_record)
from scenariorunner import Runner
from xdesktop import (DESKTOP_TOOLS, E2EFailure, XDesktop, dbus_address_value, openbox_command,
                      stop_process, wait_until)

SESSION_TOOLS = ("dbus-daemon", "dbus-send", "xfce4-session", "xfce4-session-logout")
runner = Runner(__doc__, needs=DESKTOP_TOOLS + SESSION_TOOLS)

# xfce4-session's states (XfsmManagerState), as its GetState gives them.
MANAGER_IDLE = 1
# xfce4-session ends the session this long after Die when a client stays
# connected (DIE_TIMEOUT); a program that ends at Die ends well before.
DIE_TIMEOUT = 7
# The old toolkit client showed its second question half a second into Die;
# a cancelled log-off is watched this long after the manager is idle again.
SETTLE = 2
SYSTEM_CONFIG = "/etc/xdg"
LIBICE_EXIT_MESSAGE = "ICE default IO error handler"
# libICE's listening sockets, each named by the process that listens.
ICE_SOCKETS = "/tmp/.ICE-unix"
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Processes the sessions leave behind (Openbox, which xfce4-session
    starts, and xfconfd, which D-Bus starts) become children of this
    script when their parents end, so that each scenario ends them by id."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1)


def children_of(parent, name=None):
    """Ids of a process's children, from /proc; only those whose command is
    name, when given."""
    parent = str(parent)
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:  # ended meanwhile
            continue
        if fields[1] == parent and (name is None or comm(entry) == name):
            children.append(int(entry))
    return children


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as file:
            return file.read().strip()
    except OSError:
        return None


def ended_child(pid):
    """Whether a child of this script has ended (and is reaped now)."""
    try:
        done, _ = os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        return True
    return done != 0


def end_children(spared, grace=5):
    """Ends every child of this script but those in spared: SIGTERM, then
    SIGKILL after grace seconds, reaping each."""
    pending = [pid for pid in children_of(os.getpid()) if pid not in spared]
    for pid in pending:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    for pid in pending:
        while not ended_child(pid):
            if time.monotonic() >= deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                break
            time.sleep(0.05)


class StartedProcess:
    """The editor as the session's wrapper runs it: its id from one file,
    its exit status from another, with the parts of subprocess.Popen that
    EditorWindow and stop_process use."""

    def __init__(self, pid, status_path):
        self.pid = pid
        self.status_path = status_path
        self.returncode = None

    def poll(self):
        if self.returncode is None and os.path.exists(self.status_path):
            with open(self.status_path) as status:
                self.returncode = int(status.read())
        return self.returncode

    def _signal(self, number):
        if self.poll() is None:
            try:
                os.kill(self.pid, number)
            except ProcessLookupError:
                pass

    def terminate(self):
        self._signal(signal.SIGTERM)

    def kill(self):
        self._signal(signal.SIGKILL)

    def wait(self, timeout=None):
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.poll() is None:
            if deadline is not None and time.monotonic() >= deadline:
                raise subprocess.TimeoutExpired(str(self.pid), timeout)
            time.sleep(0.05)
        return self.returncode


class QuestionWatch:
    """Counts the question boxes the editor shows while it runs: each window
    titled QUESTION_TITLE counts once, when it is first seen. The editor makes
    a new box, a new window, for every question; a look at the windows that
    misses a box on a loaded machine (a window going away under xdotool's
    search) does not make it a second box when it is seen again. A box the
    scenario found and answered itself is counted through note(), since on a
    loaded machine it may come and go between two looks of the watch."""

    def __init__(self, editor):
        self.editor = editor
        self.appearances = []  # (window, seconds since the watch began)
        self._seen = set()
        self._lock = threading.Lock()
        self._began = time.monotonic()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _shown(self):
        """The boxes shown now; None when the windows could not be read (the
        program or the display went away meanwhile)."""
        try:
            return {window for window, info in self.editor.dialogs()
                    if info["name"] == QUESTION_TITLE}
        except Exception:
            return None

    def _count_new(self, windows):
        with self._lock:
            for window in sorted(windows - self._seen):
                self.appearances.append((window, time.monotonic() - self._began))
            self._seen |= windows

    def _run(self):
        while not self._stop.is_set():
            shown = self._shown()
            if shown is not None:
                self._count_new(shown)
            self._stop.wait(0.03)

    def note(self, window):
        """A box the scenario saw itself: counted once, like those the
        watch sees."""
        self._count_new({window})

    def stop(self):
        self._stop.set()
        self._thread.join()

    def count(self):
        with self._lock:
            return len(self.appearances)

    def expect(self, count, during):
        self.stop()
        if self.count() != count:
            seen = ", ".join(f"{window:#x} at {at:.2f} s" for window, at in self.appearances)
            raise E2EFailure(f"{during}: expected {count} question box(es), saw "
                             f"{self.count()}{': ' + seen if seen else ''}")


def session_channel(started):
    """The xfconf channel xfce4-session reads: a failsafe session whose one
    client is Openbox, and no saving, agents or assistive technologies."""
    channel = ElementTree.Element("channel", name="xfce4-session", version="1.0")

    def group(parent, name):
        return ElementTree.SubElement(parent, "property", name=name, type="empty")

    def value(parent, name, kind, text):
        ElementTree.SubElement(parent, "property", name=name, type=kind, value=text)

    general = group(channel, "general")
    value(general, "FailsafeSessionName", "string", "Failsafe")
    value(general, "SaveOnExit", "bool", "false")
    value(general, "AutoSave", "bool", "false")
    value(general, "PromptOnLogout", "bool", "false")
    value(general, "StartAssistiveTechnologies", "bool", "false")
    startup = group(channel, "startup")
    for agent in ("ssh-agent", "gpg-agent"):
        value(group(startup, agent), "enabled", "bool", "false")
    failsafe = group(group(channel, "sessions"), "Failsafe")
    value(failsafe, "IsFailsafe", "bool", "true")
    value(failsafe, "Count", "int", "1")
    command = ElementTree.SubElement(failsafe, "property", name="Client0_Command", type="array")
    for argument in openbox_command(started, session_managed=True):
        ElementTree.SubElement(command, "value", type="string", value=argument)
    value(failsafe, "Client0_Priority", "int", "15")
    value(failsafe, "Client0_PerScreen", "bool", "false")
    return ElementTree.tostring(channel, encoding="unicode", xml_declaration=True)


class XfceSession:
    """One session: its bus, xfce4-session, and the editor it autostarts."""

    def __init__(self, desktop, program, workdir, name):
        self.desktop = desktop
        self.folder = os.path.join(workdir, "sessions", name)
        shutil.rmtree(self.folder, ignore_errors=True)
        # What a path names in a list, a desktop entry or a typed field, or
        # a socket: in the desktop's short folder, whatever workdir's path is.
        self.private = os.path.join(desktop.private, "sessions", name)
        self.home = os.path.join(self.folder, "home")
        self.config = os.path.join(self.home, ".config")
        # XDG_CONFIG_DIRS names an empty folder. libxfce4util reads /etc/xdg
        # all the same: the channel here overrides its defaults, and its
        # autostart entries are hidden.
        self.config_dirs = os.path.join(self.private, "config-dirs")
        for folder in (os.path.join(self.config, "autostart"), self.config_dirs,
                       os.path.join(self.config, "xfce4", "xfconf", "xfce-perchannel-xml")):
            os.makedirs(folder)
        self.bus_folder = os.path.join(self.private, "bus")
        os.makedirs(self.bus_folder)
        self.started = os.path.join(self.folder, "openbox-started")
        self.pid_path = os.path.join(self.folder, "pixorante.pid")
        self.status_path = os.path.join(self.folder, "pixorante.status")
        self.editor = EditorWindow(desktop, program, self.folder, "pixorante")
        self.bus = None
        self.manager = None
        self.session_openbox = []
        self.window_manager = None
        self.watches = []
        self.env = None
        self._write_configuration(program)

    def _write_configuration(self, program):
        with open(os.path.join(self.config, "xfce4", "xfconf", "xfce-perchannel-xml",
                               "xfce4-session.xml"), "w") as channel:
            channel.write(session_channel(self.started))
        wrapper = os.path.join(self.private, "start-pixorante")
        with open(wrapper, "w") as script:
            script.write(f"""#!/bin/sh
# The editor as the session starts it; its id, and its exit status once it
# ends, go to files for the test.
{shlex.quote(program)} >{shlex.quote(self.editor.log_path)} 2>&1 &
echo $! >{shlex.quote(self.pid_path)}
wait $!
echo $? >{shlex.quote(self.status_path)}.new
mv {shlex.quote(self.status_path)}.new {shlex.quote(self.status_path)}
""")
        os.chmod(wrapper, 0o755)
        # libxfce4util reads /etc/xdg whatever XDG_CONFIG_DIRS says: the
        # system's autostart entries are hidden, as a user hides them.
        system = os.path.join(SYSTEM_CONFIG, "autostart")
        for name in sorted(os.listdir(system)) if os.path.isdir(system) else []:
            if name.endswith(".desktop"):
                with open(os.path.join(self.config, "autostart", name), "w") as entry:
                    entry.write("[Desktop Entry]\nHidden=true\n")
        with open(os.path.join(self.config, "autostart", "pixorante.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=PIXORANTE\n"
                        f'Exec="{wrapper}"\n')

    def start(self):
        env = self.desktop.env(HOME=self.home, XDG_CONFIG_HOME=self.config,
                               XDG_CONFIG_DIRS=self.config_dirs, QT_QPA_PLATFORM="xcb",
                               XFSM_VERBOSE="1")
        # xfconfd, which the bus starts, reads the configuration of the bus's
        # environment.
        address = f"unix:path={dbus_address_value(os.path.join(self.bus_folder, 'bus'))}"
        with open(os.path.join(self.folder, "dbus.log"), "wb") as log:
            self.bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}",
                 "--print-address"], env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=log, preexec_fn=_die_with_parent)
        # It prints its address once it listens.
        printed = self.bus.stdout.readline().decode().strip()
        if not printed.startswith("unix:"):
            raise E2EFailure(f"dbus-daemon printed {printed!r} instead of its address "
                             f"(status {self.bus.poll()})")
        self.env = dict(env, DBUS_SESSION_BUS_ADDRESS=printed)
        with open(self.log_path("xfce4-session"), "wb") as log:
            self.manager = subprocess.Popen(["xfce4-session"], env=self.env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            cwd=self.home, preexec_fn=_die_with_parent)
        self.desktop.wait_window_manager(self.started, self._manager_running)
        self.session_openbox = children_of(self.manager.pid, "openbox")
        pid = wait_until(self._editor_pid, 20, f"the autostarted wrapper to write "
                         f"{self.pid_path}", self.describe)
        from_session = StartedProcess(pid, self.status_path)
        self.editor.process = from_session
        self.editor.wait_window()
        self.wait_idle()
        # The editor speaks to the manager itself: the session's clients are
        # Openbox and the editor.
        wait_until(lambda: len(self.clients()) == 2, 10,
                   "the editor to join the session as its second client, after Openbox",
                   lambda: f"clients {self.clients()}")

    def take_over_window_manager(self):
        """Once xfce4-session has gone: Openbox, a client of the session
        through libICE, was ended by libICE's default handler with it, and
        an Openbox of the test's own, outside any session, manages the
        editor's window instead."""
        wait_until(lambda: all(ended_child(pid) for pid in self.session_openbox), 10,
                   "the session's Openbox to end with its session manager")
        started = os.path.join(self.folder, "openbox-alone-started")
        with open(self.log_path("openbox-alone"), "wb") as log:
            self.window_manager = subprocess.Popen(
                openbox_command(started), env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                stderr=log, preexec_fn=_die_with_parent)

        def running():
            if self.window_manager.poll() is not None:
                raise E2EFailure(f"openbox ended with status {self.window_manager.returncode}")
            return True

        self.desktop.wait_window_manager(started, running)
        editor = self.editor

        def framed():
            editor.require_running()
            frame = self.desktop.frame_of(editor.window)
            return frame if frame != editor.window else None

        frame = wait_until(framed, 10, "Openbox to frame the editor's window")
        geometry = self.desktop.window_info(editor.window)["geometry"]
        editor.origin = (geometry.x, geometry.y)
        return frame

    def log_path(self, name):
        return os.path.join(self.folder, f"{name}.log")

    def manager_call(self, method):
        """A method of xfce4-session's D-Bus interface; its reply's words,
        or None when it does not answer."""
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
             "--dest=org.xfce.SessionManager", "/org/xfce/SessionManager",
             f"org.xfce.Session.Manager.{method}"], env=self.env, stdin=subprocess.DEVNULL,
            capture_output=True, timeout=20)
        return result.stdout.decode().split() if result.returncode == 0 else None

    def clients(self):
        words = self.manager_call("ListClients") or []
        return [word.strip('"') for word in words if word.startswith('"/')]

    def state(self):
        """xfce4-session's state, or None when it does not answer."""
        words = self.manager_call("GetState")
        return int(words[-1]) if words else None

    def _manager_running(self):
        if self.manager.poll() is not None:
            raise E2EFailure(f"xfce4-session ended with status {self.manager.returncode}: "
                             f"{self.manager_output()}")
        return True

    def _editor_pid(self):
        self._manager_running()
        try:
            with open(self.pid_path) as file:
                text = file.read()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None

    def manager_output(self):
        try:
            with open(self.log_path("xfce4-session"), "rb") as log:
                return log.read().decode(errors="replace")[-1500:]
        except FileNotFoundError:
            return ""

    def manager_details(self):
        yield f"xfce4-session output: {self.manager_output().strip()}"
        yield f"xfce4-session's log: {os.path.join(self.home, '.xfce4-session.verbose-log')}"

    def describe(self):
        return f"xfce4-session {'running' if self.manager.poll() is None else 'ended'}"

    def wait_idle(self, timeout=20):
        seen = []

        def idle():
            self._manager_running()
            seen.append(self.state())
            return seen[-1] == MANAGER_IDLE

        wait_until(idle, timeout, "xfce4-session to be idle",
                   lambda: f"state {seen[-1]}; {self.editor.describe_windows()}")

    def log_off(self):
        """Asks for the end of the session as the user's log-off button does,
        without Xfce's own dialog and without saving the session."""
        result = subprocess.run(["xfce4-session-logout", "--logout", "--fast"], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if result.returncode != 0:
            raise E2EFailure(f"xfce4-session-logout failed with status {result.returncode}: "
                             f"{result.stderr.decode(errors='replace').strip()}")

    def wait_manager_end(self, timeout=20):
        wait_until(lambda: self.manager.poll() is not None, timeout,
                   "xfce4-session to end the session", self.describe)
        if self.manager.returncode != 0:
            raise E2EFailure(f"xfce4-session ended with status {self.manager.returncode}: "
                             f"{self.manager_output()}")

    def watch_questions(self):
        watch = QuestionWatch(self.editor)
        self.watches.append(watch)
        return watch

    def stop(self):
        for watch in self.watches:
            watch.stop()
        self.editor.stop()
        for process in (self.manager, self.window_manager, self.bus):
            stop_process(process)
        # xfce4-session leaves its socket behind. A later process of another
        # user that gets the same id could not remove it and listen there.
        if self.manager is not None:
            try:
                os.unlink(os.path.join(ICE_SOCKETS, str(self.manager.pid)))
            except FileNotFoundError:
                pass
        if self.bus is not None:
            self.bus.stdout.close()
        shutil.rmtree(self.private, ignore_errors=True)


class Sessions:
    """What the scenarios share: the display, and the session of the
    scenario that runs. A session class gives the lines of its own manager
    that a failure shows (manager_details)."""

    def __init__(self, desktop, program, workdir):
        self.desktop = desktop
        self.program = program
        self.workdir = workdir
        self.current = None

    def start(self, kind, name):
        self.current = kind(self.desktop, self.program, self.workdir, name)
        self.current.start()
        return self.current

    def scenario_ended(self):
        if self.current is not None:
            self.current.stop()
        # The session's own clients (Openbox, xfconfd...), orphaned by now.
        end_children(spared={self.desktop.xvfb_pid()})

    def failure_details(self, name):
        folder = os.path.join(self.workdir, "failures")
        os.makedirs(folder, exist_ok=True)
        picture = os.path.join(folder, f"{name}.png")
        try:
            shot = self.desktop.screenshot()
            if self.current is not None:
                shot = self.current.editor.picture_with_windows(shot)
            shot.save_png(picture)
        except Exception as shot_error:
            picture = f"(no screenshot: {shot_error})"
        yield f"screen: {picture}"
        session = self.current
        if session is None:
            return
        if session.editor.process is not None:
            yield f"program output: {session.editor.output().strip()}"
        yield from session.manager_details()


def session_display(args):
    """The setup of a suite of session scenarios: one Xvfb for all, and
    the Sessions the scenarios are given."""
    workdir = os.path.abspath(args.workdir)
    for own in ("failures", "sessions"):
        shutil.rmtree(os.path.join(workdir, own), ignore_errors=True)
    os.makedirs(workdir, exist_ok=True)
    become_subreaper()
    desktop = XDesktop(workdir)
    sessions = Sessions(desktop, os.path.abspath(args.program), workdir)
    try:
        desktop.start_display()
        print(f"Xvfb {desktop.display}; work folder {workdir}", flush=True)
        yield sessions
    finally:
        sessions.scenario_ended()
        desktop.stop()


def add_record(editor):
    """'Добавить >>', once the list shows the new line: a log-off asked for
    before the window has taken the click would find nothing unsaved."""
    before = editor.list_ink()
    editor.click("btnAdd")
    wait_until(lambda: editor.list_ink() > before + 100, 10,
               'the list to show the line that "Добавить >>" adds',
               lambda: f"{editor.list_ink() - before} more dark pixels in the list")


def log_off_answered(session, key):
    """A log-off whose one question box is answered with key; returns the
    watch, still counting, and the time of the answer."""
    watch = session.watch_questions()
    session.log_off()
    window, _ = session.editor.wait_dialog(QUESTION_TITLE)
    watch.note(window)
    session.editor.desktop.key(key)
    return watch, time.monotonic()


def wait_editor_end(session, watch, boxes, began, what):
    """Waits until the editor has ended by itself with status 0, failing at
    once at more than boxes question boxes; returns the seconds since
    began. The wait ends before xfce4-session's die timeout would end the
    session: a program that is still there was not ended by the Die."""
    editor = session.editor
    wait_until(lambda: watch.count() > boxes or not editor.is_running(), DIE_TIMEOUT - 2,
               f"{what}: the program to end",
               lambda: f"{editor.describe_windows()}; {session.describe()}")
    took = time.monotonic() - began
    watch.expect(boxes, what)
    editor.wait_exit(timeout=0)
    return took


@runner.scenario
def no_cancels_the_log_off_and_the_next_asks_again(sessions):
    session = sessions.start(XfceSession, "no")
    editor = session.editor
    add_record(editor)
    for attempt in ("first", "second"):
        watch, _ = log_off_answered(session, "n")
        # No cancels the end: the manager is back to idle, and nothing more
        # is asked.
        session.wait_idle()
        time.sleep(SETTLE)
        watch.expect(1, f"the {attempt} log-off, answered No")
        editor.require_running()
    # The window answers, and the list is as it was.
    kept = os.path.join(session.private, "kept.txt")
    editor.save_as(kept)
    expect_file(kept, glyph_record(EMPTY))
    if session.state() != MANAGER_IDLE:
        raise E2EFailure(f"xfce4-session is in state {session.state()} after the save")


@runner.scenario
def yes_ends_the_program_at_die(sessions):
    session = sessions.start(XfceSession, "yes")
    add_record(session.editor)
    watch, answered = log_off_answered(session, "y")
    took = wait_editor_end(session, watch, 1, answered, "the log-off answered Yes")
    session.wait_manager_end()
    return f"ended with status 0 {took:.2f} s after Yes"


@runner.scenario
def unchanged_list_ends_at_die_without_asking(sessions):
    session = sessions.start(XfceSession, "unchanged")
    watch = session.watch_questions()
    began = time.monotonic()
    session.log_off()
    took = wait_editor_end(session, watch, 0, began, "the log-off with nothing unsaved")
    session.wait_manager_end()
    return f"ended with status 0 {took:.2f} s after the log-off was asked for"


@runner.scenario
def close_question_up_answers_the_log_off(sessions):
    """The window's own close question is up ("Выход") when the desktop logs
    off: no second box opens, and its answer counts for the session."""
    session = sessions.start(XfceSession, "close-question-up")
    editor = session.editor
    add_record(editor)
    for key, answer in (("n", "No"), ("y", "Yes")):
        watch = session.watch_questions()
        editor.click("btnExit")
        watch.note(editor.wait_dialog(QUESTION_TITLE)[0])
        session.log_off()
        wait_until(lambda: session.state() != MANAGER_IDLE, 10, "xfce4-session to begin the log-off",
                   lambda: f"state {session.state()}")
        # The old client opened its second box within half a second.
        time.sleep(SETTLE)
        editor.desktop.key(key)
        answered = time.monotonic()
        if key == "n":
            session.wait_idle()
            time.sleep(SETTLE)
            watch.expect(1, "the close question up at a log-off, answered No")
            editor.require_running()
    took = wait_editor_end(session, watch, 1, answered,
                           f"the close question up at a log-off, answered {answer}")
    session.wait_manager_end()
    return f"ended with status 0 {took:.2f} s after Yes"


@runner.scenario
def program_outlives_a_killed_manager(sessions):
    session = sessions.start(XfceSession, "manager-gone")
    editor = session.editor
    add_record(editor)
    session.manager.kill()
    session.manager.wait()
    session.take_over_window_manager()
    # The connection's end reached the program at once; it keeps working.
    add_record(editor)
    saved = os.path.join(session.private, "after-manager.txt")
    editor.save_as(saved)
    expect_file(saved, glyph_record(EMPTY) * 2)
    editor.close_from_desktop()
    editor.wait_exit()
    if LIBICE_EXIT_MESSAGE in editor.output():
        raise E2EFailure(f"the program's output holds libICE's message: {editor.output()!r}")


@runner.setup
def display(args):
    yield from session_display(args)


if __name__ == "__main__":
    sys.exit(runner.main())
