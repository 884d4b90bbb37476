#!/usr/bin/env python3
"""The editor under GNOME's compositor, mutter, headless on a virtual
monitor: started as a Wayland client, asked by the compositor's own keys to
maximize (Super+Up) and to restore (Super+Down), then closed with Alt+F4.

    mutter_smoke.py --program BUILD/mfUnit/pixorante --workdir DIR

The keys go in through mutter's remote desktop D-Bus interface, as a remote
desktop's keyboard would. Headless mutter shows no picture to check, so this
proves that the program applies the compositor's maximize and restore
(read from Qt's Wayland log), stays connected, gives its app id, and ends with status 0 when closed
with nothing unsaved. Runs itself inside dbus-run-session."""

import os
import shutil
import subprocess
import sys

from scenariorunner import Runner
from xdesktop import E2EFailure as Failure
from xdesktop import short_private_folder, stop_process, wait_until

XK = {"Super_L": 0xFFEB, "Alt_L": 0xFFE9, "Up": 0xFF52, "Down": 0xFF54, "F4": 0xFFC1}
APP_ID = "io.github.pixorante.Pixorante"
runner = Runner(__doc__, needs=("mutter",), own_dbus_session=True, python_needs="dbus")


class RemoteKeyboard:
    """Keys pressed through org.gnome.Mutter.RemoteDesktop. The session lives
    as long as the bus connection that made it."""

    def __init__(self):
        import dbus
        bus = dbus.SessionBus()
        service = "org.gnome.Mutter.RemoteDesktop"
        wait_until(lambda: bus.name_has_owner(service), 30,
                   "mutter's remote desktop service on the session bus")
        desktop = bus.get_object(service, "/org/gnome/Mutter/RemoteDesktop")
        path = dbus.Interface(desktop, service).CreateSession()
        self.session = dbus.Interface(bus.get_object(service, path), f"{service}.Session")
        self.session.Start()

    def chord(self, *names):
        for name in names:
            self.session.NotifyKeyboardKeysym(XK[name], True)
        for name in reversed(names):
            self.session.NotifyKeyboardKeysym(XK[name], False)


@runner.setup
def empty_workdir(args):
    workdir = os.path.abspath(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    yield os.path.abspath(args.program), workdir


@runner.scenario
def maximize_and_restore_keys_then_close(paths):
    program, workdir = paths
    runtime = short_private_folder("pixorante-mutter-")  # holds the Wayland socket
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("QT_", "WAYLAND_", "XDG_")) and name != "DISPLAY"}
    env.update(XDG_RUNTIME_DIR=runtime, HOME=runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    socket = "pixorante-mutter"
    mutter_log = open(os.path.join(workdir, "mutter.log"), "wb")
    mutter = subprocess.Popen(["mutter", "--wayland", "--headless", "--no-x11",
                               "--virtual-monitor", "1280x800", "--wayland-display", socket],
                              env=env, stdin=subprocess.DEVNULL, stdout=mutter_log,
                              stderr=mutter_log)
    editor = None
    try:
        wait_until(lambda: mutter.poll() is None and os.path.exists(os.path.join(runtime, socket)),
                   30, "mutter's Wayland socket")
        keyboard = RemoteKeyboard()
        log_path = os.path.join(workdir, "pixorante.log")
        with open(log_path, "wb") as log:
            editor = subprocess.Popen(
                [program], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                env=dict(env, WAYLAND_DISPLAY=socket, QT_QPA_PLATFORM="wayland",
                         QT_LOGGING_RULES="qt.qpa.wayland=true", WAYLAND_DEBUG="1"))

        def output():
            with open(log_path, "rb") as file:
                return file.read().decode(errors="replace")

        def alive():
            if editor.poll() is not None:
                raise Failure(f"the program ended with status {editor.returncode}: "
                              f"{output()[-600:]}")
            return True

        # The window is mapped and active once Qt has applied an activated configure.
        wait_until(lambda: alive() and "WindowActive" in output(), 20,
                   "the editor's window to be mapped and activated")
        if f'set_app_id("{APP_ID}")' not in output():
            raise Failure(f"the window did not give the app id {APP_ID}")
        def applied_states():
            return [line for line in output().splitlines()
                    if "Applied pending xdg_toplevel configure" in line]

        for keys, what, maximized in [(("Super_L", "Up"), "Super+Up (maximize)", True),
                                      (("Super_L", "Down"), "Super+Down (restore)", False)]:
            before = len(applied_states())
            keyboard.chord(*keys)

            def answered():
                alive()
                new = applied_states()[before:]
                return new if new and ("WindowMaximized" in new[-1]) == maximized else None

            seen = wait_until(answered, 10,
                              f"the program to apply a {'' if maximized else 'non-'}maximized "
                              f"configure from mutter after {what}",
                              lambda: applied_states()[before:] or "no configure applied")
            print(f"  {what}: {seen[-1].split(': ', 1)[-1]}")
        keyboard.chord("Alt_L", "F4")
        wait_until(lambda: editor.poll() is not None, 10, "the program to end after Alt+F4")
        if editor.returncode != 0:
            raise Failure(f"the program ended with status {editor.returncode}: "
                          f"{output()[-600:]}")
        print("  closed with status 0")
    finally:
        for process in (editor, mutter):
            stop_process(process)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(runner.main())
