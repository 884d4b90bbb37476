#!/usr/bin/env python3
"""The editor in a GNOME or a Plasma session: log-offs asked for through
gnome-session or ksmserver while the editor runs.

    desktop_logout.py --program BUILD/mfUnit/pixorante --workdir DIR --desktop gnome|plasma

Each scenario has a session of its own on one shared Xvfb, on private
buses: the real desktop portal's (desktopportal.py, with its recording
Inhibit backend) as the session bus. GNOME: gnome-session --builtin (no
systemd) with a session whose one required component is Openbox, a second
private bus standing in for the system bus, which gnome-session needs, and
the editor started from the session's XDG autostart folder through a
wrapper that records its exit status; the log-off is gnome-session-quit
--logout --no-prompt, Logout(1), and --force adds Logout(2). Plasma:
ksmserver --no-lockscreen, Openbox and the editor started by the test with
the address ksmserver leaves in the runtime folder; the log-off is
ksmserver's logout(0, 0, 0), no confirmation. While a session manager
speaks to the editor it never asks the portal for the log-off inhibitor,
also not as it leaves the session: every scenario ends with the backend
asked nothing.
"""

import functools
import os
import shlex
import shutil
import subprocess
import sys
import time

from desktopportal import DesktopPortal
from editorwindow import EMPTY, QUESTION_TITLE, EditorWindow, _die_with_parent, expect_file, \
    glyph_record
from scenariorunner import Runner
from xdesktop import DESKTOP_TOOLS, E2EFailure, dbus_address_value, openbox_command, \
    short_private_folder, stop_process, wait_until
from xsmp_logout import ICE_SOCKETS, SETTLE, QuestionWatch, StartedProcess, add_record, \
    end_children, log_off_answered, session_display, wait_editor_end

runner = Runner(__doc__, needs=DESKTOP_TOOLS + ("dbus-daemon", "dbus-send"),
                group_option="--desktop")

SESSION_NAME = "pixorante"
GNOME_MANAGER = "org.gnome.SessionManager"
PLASMA_MANAGER = "org.kde.ksmserver"


class DesktopSession:
    """What the two desktops' sessions share: a folder, the portal's bus as
    the session bus, the editor, and the watches of its question boxes.
    A desktop's class adds its session manager."""

    name = None
    manager_program = None
    tools = ()

    def __init__(self, desktop, program, workdir, name):
        self.desktop = desktop
        self.program = program
        self.folder = os.path.join(workdir, "sessions", f"{self.name}-{name}")
        shutil.rmtree(self.folder, ignore_errors=True)
        # What a path names in a list, a desktop entry or a typed field, or
        # a socket: in the desktop's short folder, whatever workdir's path is.
        self.private = os.path.join(desktop.private, "sessions", f"{self.name}-{name}")
        os.makedirs(self.private, exist_ok=True)
        self.home = os.path.join(self.folder, "home")
        self.config = os.path.join(self.home, ".config")
        # The system's autostart entries stay out: XDG_CONFIG_DIRS names an
        # empty folder.
        self.config_dirs = os.path.join(self.private, "config-dirs")
        for folder in (os.path.join(self.config, "autostart"), self.config_dirs):
            os.makedirs(folder)
        self.started = os.path.join(self.folder, "openbox-started")
        self.editor = EditorWindow(desktop, program, self.folder, "pixorante")
        self.portal = None
        self.manager = None
        self.manager_started = 0.0
        self.others = []  # further processes of the session, ended with it
        self.watches = []
        self.env = None

    def start_portal(self, **extra):
        env = self.desktop.env(HOME=self.home, XDG_CONFIG_HOME=self.config,
                               XDG_CONFIG_DIRS=self.config_dirs, QT_QPA_PLATFORM="xcb",
                               **extra)
        self.portal = DesktopPortal(self.folder, env)
        self.portal.start()
        self.env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.portal.address)

    def start_manager(self, command):
        self.manager_started = time.time()
        with open(self.log_path(self.manager_program), "wb") as log:
            self.manager = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log, cwd=self.home,
                                            preexec_fn=_die_with_parent)

    def log_path(self, name):
        return os.path.join(self.folder, f"{name}.log")

    def manager_running(self):
        if self.manager.poll() is not None:
            raise E2EFailure(f"{self.manager_program} ended with status "
                             f"{self.manager.returncode}: {self.manager_output()}")
        return True

    def manager_output(self):
        try:
            with open(self.log_path(self.manager_program), "rb") as log:
                return log.read().decode(errors="replace")[-1500:]
        except FileNotFoundError:
            return ""

    def manager_details(self):
        yield f"{self.manager_program} output: {self.manager_output().strip()}"
        if self.portal is not None:
            yield from self.portal.failure_details()

    def describe(self):
        return (f"{self.manager_program} "
                f"{'running' if self.manager.poll() is None else 'ended'}")

    def wait_idle(self, timeout=20):
        """The session runs on, no log-off under way."""
        wait_until(lambda: self.manager_running() and not self.is_ending(), timeout,
                   f"{self.manager_program} to run with no log-off under way",
                   self.editor.describe_windows)

    def wait_manager_end(self, timeout=20):
        wait_until(lambda: self.manager.poll() is not None, timeout,
                   f"{self.manager_program} to end the session", self.describe)
        if self.manager.returncode != 0:
            raise E2EFailure(f"{self.manager_program} ended with status "
                             f"{self.manager.returncode}: {self.manager_output()}")

    def expect_no_inhibitor_asked(self, during):
        if self.portal.described_calls():
            raise E2EFailure(f"{during}: the portal's backend was asked "
                             f"{self.portal.described_calls()}, expected nothing")

    def watch_questions(self):
        watch = QuestionWatch(self.editor)
        self.watches.append(watch)
        return watch

    def stop(self):
        for watch in self.watches:
            watch.stop()
        self.editor.stop()
        for process in (self.manager, *self.others):
            stop_process(process)
        if self.manager is not None:
            remove_ice_sockets(self.manager_started)
        if self.portal is not None:
            self.portal.stop()


def remove_ice_sockets(since):
    """The listening sockets that the session's managers leave behind in
    libICE's folder, each named by the id of a process that has ended: a
    later process of another user that gets the same id could neither
    remove one nor listen there."""
    try:
        names = os.listdir(ICE_SOCKETS)
    except FileNotFoundError:
        return
    for name in names:
        path = os.path.join(ICE_SOCKETS, name)
        try:
            status = os.lstat(path)
        except FileNotFoundError:
            continue
        if (name.isdigit() and status.st_uid == os.getuid() and status.st_mtime >= since - 1
                and not os.path.exists(f"/proc/{name}")):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


class GnomeSession(DesktopSession):
    name = "gnome"
    manager_program = "gnome-session"
    tools = ("gnome-session", "gnome-session-quit")

    def __init__(self, desktop, program, workdir, name):
        super().__init__(desktop, program, workdir, name)
        self.data = os.path.join(self.folder, "data")
        for folder in (os.path.join(self.data, "gnome-session", "sessions"),
                       os.path.join(self.data, "applications")):
            os.makedirs(folder)
        # A socket's path holds at most 107 bytes: a short one of its own.
        self.bus_folder = short_private_folder("pixorante-system-bus-")
        self.pid_path = os.path.join(self.folder, "pixorante.pid")
        self.status_path = os.path.join(self.folder, "pixorante.status")
        self._write_configuration()

    def _write_configuration(self):
        with open(os.path.join(self.data, "gnome-session", "sessions",
                               f"{SESSION_NAME}.session"), "w") as session:
            session.write("[GNOME Session]\nName=PIXORANTE tests\n"
                          "RequiredComponents=pixorante-openbox;\n")
        command = " ".join(shlex.quote(part) for part in
                           openbox_command(self.started, session_managed=True))
        with open(os.path.join(self.data, "applications", "pixorante-openbox.desktop"),
                  "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Openbox\nNoDisplay=true\n"
                        f"Exec={command}\nX-GNOME-WMName=Openbox\n"
                        "X-GNOME-Autostart-Phase=WindowManager\n"
                        "X-GNOME-Provides=windowmanager\nX-GNOME-AutoRestart=false\n")
        wrapper = os.path.join(self.private, "start-pixorante")
        with open(wrapper, "w") as script:
            script.write(f"""#!/bin/sh
{shlex.quote(self.program)} >{shlex.quote(self.editor.log_path)} 2>&1 &
echo $! >{shlex.quote(self.pid_path)}
wait $!
echo $? >{shlex.quote(self.status_path)}.new
mv {shlex.quote(self.status_path)}.new {shlex.quote(self.status_path)}
""")
        os.chmod(wrapper, 0o755)
        with open(os.path.join(self.config, "autostart", "pixorante.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=PIXORANTE\n"
                        f'Exec="{wrapper}"\n')

    def start(self):
        self.start_portal(XDG_DATA_DIRS=f"{self.data}:/usr/share", GSETTINGS_BACKEND="memory")
        address = f"unix:path={dbus_address_value(os.path.join(self.bus_folder, 'bus'))}"
        with open(self.log_path("system-bus"), "wb") as log:
            system_bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}",
                 "--print-address"], env=self.env, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=log, preexec_fn=_die_with_parent)
        self.others.append(system_bus)
        printed = system_bus.stdout.readline().decode().strip()
        system_bus.stdout.close()
        if not printed.startswith("unix:"):
            raise E2EFailure(f"dbus-daemon printed {printed!r} instead of its address "
                             f"(status {system_bus.poll()})")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = printed
        self.start_manager(["gnome-session", "--builtin", f"--session={SESSION_NAME}",
                            "--disable-acceleration-check"])
        self.desktop.wait_window_manager(self.started, self.manager_running)
        pid = wait_until(self._editor_pid, 20, f"the autostarted wrapper to write "
                         f"{self.pid_path}", self.describe)
        self.editor.process = StartedProcess(pid, self.status_path)
        self.editor.wait_window()
        # The editor speaks to the manager itself, beside Openbox.
        wait_until(lambda: len(self.objects("GetClients")) == 2, 10,
                   "the editor to join the session as its second client, after Openbox",
                   lambda: f"clients {self.objects('GetClients')}")

    def objects(self, method):
        """The object paths a method of gnome-session's gives (GetClients,
        GetInhibitors); empty when it does not answer."""
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
             f"--dest={GNOME_MANAGER}", "/org/gnome/SessionManager",
             f"{GNOME_MANAGER}.{method}"], env=self.env, stdin=subprocess.DEVNULL,
            capture_output=True, timeout=20)
        words = result.stdout.decode().split() if result.returncode == 0 else []
        return [word.strip('"') for word in words if word.startswith('"/')]

    def _editor_pid(self):
        self.manager_running()
        try:
            with open(self.pid_path) as file:
                text = file.read()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None

    def is_ending(self):
        """gnome-session lists the editor as holding the log-off back once
        the editor has asked to interact."""
        return bool(self.objects("GetInhibitors"))

    def log_off(self, force=False):
        result = subprocess.run(["gnome-session-quit", "--logout", "--no-prompt",
                                 *(["--force"] if force else [])], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if result.returncode != 0:
            raise E2EFailure(f"gnome-session-quit failed with status {result.returncode}: "
                             f"{result.stderr.decode(errors='replace').strip()}")

    def stop(self):
        super().stop()
        shutil.rmtree(self.bus_folder, ignore_errors=True)


class PlasmaSession(DesktopSession):
    name = "plasma"
    manager_program = "ksmserver"
    tools = ("ksmserver", "plasma-shutdown")

    def start_shutdown_helper(self):
        """ksmserver's logout hands the end to plasma-shutdown, which a
        desktop's bus starts for each log-off (it ends after one): this bus
        starts nothing, so the test starts it."""
        if self.portal.owns("org.kde.Shutdown"):
            return
        with open(self.log_path("plasma-shutdown"), "ab") as log:
            self.others.append(subprocess.Popen(
                ["plasma-shutdown"], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                stderr=log, preexec_fn=_die_with_parent))
        wait_until(lambda: self.portal.owns("org.kde.Shutdown"), 20,
                   "plasma-shutdown to own org.kde.Shutdown")

    def start(self):
        self.start_portal()
        # ksmserver leaves its address here, named after the display.
        address_file = os.path.join(self.env["XDG_RUNTIME_DIR"],
                                    "KSMserver_" + self.desktop.display.replace(":", "_"))
        if os.path.exists(address_file):
            os.remove(address_file)
        self.start_manager(["ksmserver", "--no-lockscreen"])

        def address():
            self.manager_running()
            try:
                with open(address_file) as file:
                    lines = file.read().split("\n")
            except FileNotFoundError:
                return None
            return lines[0].strip() if len(lines) > 1 else None

        session_env = dict(SESSION_MANAGER=wait_until(address, 20, f"ksmserver to write "
                                                                  f"{address_file}"),
                           ICEAUTHORITY=os.path.join(self.env["XDG_RUNTIME_DIR"],
                                                     "ICEauthority"))
        with open(self.log_path("openbox"), "wb") as log:
            self.others.append(subprocess.Popen(
                openbox_command(self.started, session_managed=True),
                env=dict(self.env, **session_env), stdin=subprocess.DEVNULL, stdout=log,
                stderr=log, preexec_fn=_die_with_parent))
        self.desktop.wait_window_manager(self.started, self.manager_running)
        self.editor.start(HOME=self.home, XDG_CONFIG_HOME=self.config,
                          XDG_CONFIG_DIRS=self.config_dirs,
                          DBUS_SESSION_BUS_ADDRESS=self.portal.address, **session_env)

    def manager_call(self, method, *arguments):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
             f"--dest={PLASMA_MANAGER}", "/KSMServer", f"org.kde.KSMServerInterface.{method}",
             *arguments], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
            timeout=20)
        if result.returncode != 0:
            raise E2EFailure(f"ksmserver's {method} failed: "
                             f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode().split()

    def is_ending(self):
        return self.manager_call("isShuttingDown")[-1] == "true"

    def log_off(self, force=False):
        self.start_shutdown_helper()
        # No confirmation, a log-off (not a halt or a reboot), the default
        # way.
        self.manager_call("logout", "int32:0", "int32:0", "int32:0")


def no_cancels_the_log_off_and_the_next_asks_again(sessions, kind):
    session = sessions.start(kind, "no")
    editor = session.editor
    add_record(editor)
    for attempt in ("first", "second"):
        watch, _ = log_off_answered(session, "n")
        session.wait_idle()
        time.sleep(SETTLE)
        watch.expect(1, f"the {attempt} log-off, answered No")
        editor.require_running()
    kept = os.path.join(session.private, "kept.txt")
    editor.save_as(kept)
    expect_file(kept, glyph_record(EMPTY))
    session.expect_no_inhibitor_asked("two log-offs answered No")


def yes_ends_the_program_at_die(sessions, kind):
    session = sessions.start(kind, "yes")
    add_record(session.editor)
    watch, answered = log_off_answered(session, "y")
    took = wait_editor_end(session, watch, 1, answered, "the log-off answered Yes")
    session.wait_manager_end()
    session.expect_no_inhibitor_asked("a log-off answered Yes, then Die")
    return f"ended with status 0 {took:.2f} s after Yes"


def unchanged_list_ends_at_die_without_asking(sessions, kind):
    session = sessions.start(kind, "unchanged")
    watch = session.watch_questions()
    began = time.monotonic()
    session.log_off()
    took = wait_editor_end(session, watch, 0, began, "the log-off with nothing unsaved")
    session.wait_manager_end()
    session.expect_no_inhibitor_asked("a log-off with nothing unsaved")
    return f"ended with status 0 {took:.2f} s after the log-off was asked for"


def close_question_up_answers_the_log_off(sessions, kind):
    """The window's own close question is up ("Выход") when the session logs
    off: no second box opens, and its answer counts for the session."""
    session = sessions.start(kind, "close-question-up")
    editor = session.editor
    add_record(editor)
    for key, answer in (("n", "No"), ("y", "Yes")):
        watch = session.watch_questions()
        editor.click("btnExit")
        watch.note(editor.wait_dialog(QUESTION_TITLE)[0])
        session.log_off()
        wait_until(session.is_ending, 10, f"{session.manager_program} to begin the log-off")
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
    session.expect_no_inhibitor_asked("the close question up at two log-offs")
    return f"ended with status 0 {took:.2f} s after Yes"


def forced_log_off_takes_no_inhibitor(sessions, kind):
    """Logout(2) waits for no client: the manager sends its saves and its
    Die and goes, Openbox with it, often before the editor has answered the
    first save. The Die still counts: it finds the list unsaved and raises
    the close question, once, which stays up (no window manager is left to
    give it the focus). The portal is asked nothing: the session was
    ending."""
    session = sessions.start(kind, "forced")
    editor = session.editor
    add_record(editor)
    watch = session.watch_questions()
    session.log_off(force=True)
    session.wait_manager_end()
    wait_until(lambda: watch.count() > 0, 10, "the close question at the Die",
               editor.describe_windows)
    time.sleep(SETTLE)
    watch.expect(1, "the forced log-off")
    editor.require_running()
    session.expect_no_inhibitor_asked("the end of a forced log-off")
    return "the close question came at the Die"


for desktop_kind, scenarios in (
        (GnomeSession, (no_cancels_the_log_off_and_the_next_asks_again,
                        yes_ends_the_program_at_die, unchanged_list_ends_at_die_without_asking,
                        close_question_up_answers_the_log_off,
                        forced_log_off_takes_no_inhibitor)),
        (PlasmaSession, (no_cancels_the_log_off_and_the_next_asks_again,
                         yes_ends_the_program_at_die, unchanged_list_ends_at_die_without_asking,
                         close_question_up_answers_the_log_off))):
    for scenario in scenarios:
        runner.add(f"{desktop_kind.name}_{scenario.__name__}",
                   functools.partial(scenario, kind=desktop_kind), needs=desktop_kind.tools,
                   group=desktop_kind.name)


@runner.skip_when
def gnome_session_without_builtin_mode(args):
    """The GNOME session here runs without systemd, through --builtin, which
    a gnome-session may lack."""
    if args.desktop != "gnome" or shutil.which("gnome-session") is None:
        return None
    shown = subprocess.run(["gnome-session", "--help"], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
    if b"--builtin" in shown.stdout + shown.stderr:
        return None
    return "this gnome-session has no --builtin mode: it runs a session only under systemd"


@runner.skip_when
def plasma_six_session(args):
    """The Plasma scenarios drive ksmserver 5: Plasma 6's asks every client
    for ICE authentication and has no logout(iii) call."""
    if args.desktop != "plasma" or shutil.which("dpkg-query") is None:
        return None
    shown = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "plasma-workspace"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    version = shown.stdout.decode(errors="replace").split(":")[-1]
    major = version.split(".")[0]
    if shown.returncode != 0 or not major.isdigit() or int(major) < 6:
        return None
    return (f"plasma-workspace {version}: Plasma 6's ksmserver asks for ICE authentication and "
            "has no logout(iii) call, which these scenarios drive")


@runner.setup
def display(args):
    yield from session_display(args)


if __name__ == "__main__":
    sys.exit(runner.main())
