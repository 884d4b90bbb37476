"""Wayland compositors nested in the suite's X desktop, and the editor run on
them as a Wayland client.

Weston's and KWin's X11 backends show their output in an X window on the
suite's Xvfb; real X input into that window reaches the Wayland clients. A
Wayland client has no X window, so the editor's window is found on the
screen by its grid, and which of its windows has the keyboard is read from
the Wayland events the program logs (WAYLAND_DEBUG)."""

import os
import re
import shutil
import subprocess
import tempfile

from editorwindow import CLIENT_SIZE, GRID_CLIENT, EditorWindow
from xdesktop import E2EFailure, _die_with_parent, stop_process, wait_until

SILVER_LINE = bytes((192, 192, 192)) * 71  # one horizontal line of the grid
WAYLAND_MESSAGE = re.compile(r"\[\s*\d+\.\d+\] ")
# A keyboard focus event as WAYLAND_DEBUG logs it on the client's side (newer
# libwayland names the event queue before it).
KEYBOARD_FOCUS = re.compile(r"\]\s+(?:\{[^}]*\}\s+)?wl_keyboard[@#]\d+\.(enter|leave)\(\d+, wl_surface[@#](\d+)")
# The xdg-shell messages that tell which size a window was configured to and
# which geometry it then gave its surface.
XDG_SURFACE_OF = re.compile(r"get_xdg_surface\(new id xdg_surface[@#](\d+), wl_surface[@#](\d+)\)")
TOPLEVEL_OF = re.compile(r"xdg_surface[@#](\d+)\.get_toplevel\(new id xdg_toplevel[@#](\d+)\)")
TOPLEVEL_CONFIGURE = re.compile(r"xdg_toplevel[@#](\d+)\.configure\((\d+), (\d+),")
WINDOW_GEOMETRY = re.compile(r"-> xdg_surface[@#](\d+)\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\)")


class TitleBar:
    """Where a decoration draws its buttons, from the client area's top
    right corner."""

    def __init__(self, button_y, buttons):
        self.button_y = button_y
        self.buttons = buttons  # name: pixels left of the client's right edge


class NestedCompositor:
    """A compositor on the X desktop, with a Wayland socket of its own."""

    name = None
    x_window_title = None  # how its output window's X title begins
    title_bar = None  # what decorates its clients' windows
    bottom_edge = None  # rows below the client area where a press resizes
    window_state_keys = ()  # (what, keys) that toggle a window state

    def __init__(self, desktop, size=(1000, 700)):
        self.desktop = desktop
        self.size = size
        self.runtime = tempfile.mkdtemp(prefix=f"{self.name}-",
                                        dir=os.path.dirname(desktop.runtime))
        os.chmod(self.runtime, 0o700)
        self.socket = f"pixorante-{self.name}"
        self.process = None
        self.log_path = os.path.join(desktop.workdir, f"{self.name}.log")

    def command(self):
        raise NotImplementedError

    def start(self):
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                self.command(), env=self.desktop.env(XDG_RUNTIME_DIR=self.runtime, **self.extra_env()),
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=_die_with_parent)
        wait_until(self._ready, 30, f"{self.name}'s socket and its output window",
                   lambda: self.output()[-400:])
        # The compositor learns where the pointer is only when it enters its
        # window: one that opened under the pointer would take later motion
        # from its own corner. The pointer leaves by the screen's corner and
        # comes back.
        self.desktop.move(0, 0)
        self.desktop.move(self.size[0] // 2, self.size[1] // 2)

    def extra_env(self):
        return {}

    def _ready(self):
        if self.process.poll() is not None:
            raise E2EFailure(f"{self.name} ended with status {self.process.returncode}: "
                             f"{self.output()[-400:]!r}")
        if not os.path.exists(os.path.join(self.runtime, self.socket)):
            return False
        return f'"{self.x_window_title}' in self.desktop.run(["xwininfo", "-root", "-tree"])

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def stop(self):
        stop_process(self.process)

    def env(self, **extra):
        return self.desktop.env(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket,
                                QT_QPA_PLATFORM="wayland", **extra)


class NestedWeston(NestedCompositor):
    """Weston draws no decorations: Qt draws its own title bar."""

    name = "weston"
    x_window_title = "Weston Compositor"
    title_bar = TitleBar(button_y=-16,
                         buttons={"maximize": 37, "close": 15})
    bottom_edge = 1
    window_state_keys = (("maximize", "super+shift+m"), ("full screen", "super+shift+f"))

    def command(self):
        return ["weston", "--backend=x11-backend.so", "--use-pixman", "--no-config",
                "--idle-time=0", f"--width={self.size[0]}", f"--height={self.size[1]}",
                f"--socket={self.socket}"]


class NestedKWin(NestedCompositor):
    """KWin decorates its clients itself (server-side, Breeze) and draws the
    caption active while a modal dialog of the window has the keyboard."""

    name = "kwin"
    x_window_title = "KDE Wayland Compositor"
    title_bar = TitleBar(button_y=-20,
                         buttons={"maximize": 48, "close": 19})
    bottom_edge = 2

    def command(self):
        # Debian gives kwin_wayland a file capability (CAP_SYS_RESOURCE);
        # where the bounding set lacks it, as in containers, the kernel
        # refuses to run the file. A copy carries no capability.
        binary = os.path.join(self.runtime, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)
        return [binary, "--x11-display", self.desktop.display, "--width", str(self.size[0]),
                "--height", str(self.size[1]), "--socket", self.socket, "--no-lockscreen",
                "--no-global-shortcuts", "--no-kactivities"]

    def extra_env(self):
        # Software painting: Xvfb has no GPU.
        return {"KWIN_COMPOSE": "Q"}


def find_grid_origin(shot):
    """The client origin of the window whose empty or drawn grid shows on
    the screen: the first of 14 horizontal silver lines 9 pixels apart."""
    stride = shot.width * 3
    start = 0
    while True:
        found = shot.rgb.find(SILVER_LINE, start)
        if found < 0:
            return None
        start = found + 1
        if found % 3:
            continue
        y, x = divmod(found // 3, shot.width)
        if x + 71 > shot.width or y + 9 * 12 >= shot.height:
            continue
        lines = [shot.rgb[(y + 9 * row) * stride + x * 3:(y + 9 * row) * stride + x * 3 + 213]
                 for row in range(13)]
        if all(line == SILVER_LINE for line in lines):
            return x - GRID_CLIENT[0], y - (GRID_CLIENT[1] + 8)


class WaylandEditorWindow(EditorWindow):
    """The editor on a nested compositor: the same hands and eyes, with the
    window found on the screen instead of by its X window."""

    def __init__(self, compositor, program, workdir, name):
        super().__init__(compositor.desktop, program, workdir, f"pixorante-on-{name}")
        self.compositor = compositor
        self.main_surface = None
        # The program runs in an empty folder of its own, with a home of its
        # own, so that its save dialog opens there (no folder of an earlier
        # run is remembered). A name typed there has nothing to complete: on
        # Wayland the name field's completion list takes the keyboard while
        # it is shown, and keys typed as it opens or closes can be lost.
        self.folder = os.path.join(workdir, "files", name)
        os.makedirs(self.folder)
        self.home = tempfile.mkdtemp(prefix="home-", dir=os.path.dirname(self.desktop.home))

    def start(self, timeout=20, **env):
        """Starts the program, with env added to the compositor's
        environment, and waits until its window shows and has the keyboard."""
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [self.program], env=self.compositor.env(WAYLAND_DEBUG="1", HOME=self.home, **env),
                cwd=self.folder, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=_die_with_parent)

        seen = []

        # The compositor may still be fading the new window in or placing it:
        # the grid counts once two pictures in a row show it at one place.
        def shown():
            self.require_running()
            seen.append(find_grid_origin(self.desktop.screenshot()))
            return seen[-1] if len(seen) > 1 and seen[-1] == seen[-2] else None

        self.origin = wait_until(
            shown, timeout, f"the editor's grid on {self.compositor.name}'s output", self.output)
        self.main_surface = wait_until(
            self.keyboard_surface, 10,
            f"{self.compositor.name} to give the new window the keyboard",
            lambda: "no wl_keyboard.enter in the program's log")

    def client_shot(self):
        shot = self.desktop.screenshot()
        return shot.crop(self.origin[0], self.origin[1], *CLIENT_SIZE)

    def output(self):
        """The program's own output, without the Wayland messages it logs."""
        with open(self.log_path, "rb") as log:
            lines = log.read().decode(errors="replace").splitlines()
        return "\n".join(line for line in lines if not WAYLAND_MESSAGE.match(line))[-2000:]

    def title_button(self, name, width):
        """A point on the title bar's button of that name, for a client area
        this wide."""
        bar = self.compositor.title_bar
        return self.origin[0] + width - bar.buttons[name], self.origin[1] + bar.button_y

    def wait_moved(self, timeout=10):
        """Waits until the grid shows somewhere else; the new origin."""
        old = self.origin

        seen = []

        def moved():
            self.require_running()
            seen.append(find_grid_origin(self.desktop.screenshot()))
            stable = len(seen) > 1 and seen[-1] == seen[-2]
            return seen[-1] if stable and seen[-1] not in (None, old) else None

        self.origin = wait_until(moved, timeout, f"the window to move from {old}",
                                 self.output)
        return self.origin

    def keyboard_surface(self):
        """The program's surface that has the keyboard, as the compositor's
        last wl_keyboard enter or leave told it; None when none has it."""
        self.require_running()
        with open(self.log_path, "rb") as log:
            text = log.read().decode(errors="replace")
        events = KEYBOARD_FOCUS.findall(text)
        if not events or events[-1][0] == "leave":
            return None
        return events[-1][1]

    def expect_configured_size(self, what):
        """Fails unless the main window's geometry, at every commit of its
        surface since the compositor last configured it, is the size
        configured, as xdg-shell requires of a maximized or full-screen
        window; the program's WAYLAND_DEBUG log tells all three."""
        self.require_running()
        with open(self.log_path, "rb") as log:
            text = log.read().decode(errors="replace")
        xdg_surface = next((found[0] for found in XDG_SURFACE_OF.findall(text)
                            if found[1] == self.main_surface), None)
        toplevel = next((found[1] for found in TOPLEVEL_OF.findall(text)
                         if found[0] == xdg_surface), None)
        commit = f"-> wl_surface#{self.main_surface}.commit()"
        configured, in_effect, committed = None, None, []
        for line in text.splitlines():
            found = TOPLEVEL_CONFIGURE.search(line)
            if found and found[1] == toplevel:
                configured, committed = (int(found[2]), int(found[3])), []
            elif found := WINDOW_GEOMETRY.search(line):
                if found[1] == xdg_surface:
                    in_effect = (int(found[2]), int(found[3]))
            elif commit in line.replace("@", "#"):
                committed.append(in_effect)
        if configured is None or 0 in configured or not committed:
            raise E2EFailure(f"{what}: no size configured and committed for the main window "
                             f"(xdg_toplevel {toplevel}) in {self.log_path}; last configure: "
                             f"{configured}")
        if any(size != configured for size in committed):
            raise E2EFailure(f"{what}: configured {configured[0]} x {configured[1]}, the "
                             f"window's geometry at each commit since: {committed}")

    def is_active(self):
        """Whether the main window has the keyboard, not a dialog of it."""
        return self.keyboard_surface() == self.main_surface

    def wait_dialog(self, title=None, count=1, timeout=10):
        """Waits until another window of the program (a dialog: its title
        cannot be read) has the keyboard."""
        wait_until(lambda: self.keyboard_surface() not in (None, self.main_surface), timeout,
                   "a dialog to take the keyboard",
                   lambda: f"the keyboard is on surface {self.keyboard_surface()}, the main "
                           f"window's is {self.main_surface}")
        return None, {"name": ""}

    def wait_no_dialog(self, timeout=10):
        wait_until(self.is_active, timeout, "the main window to take the keyboard back",
                   lambda: f"the keyboard is on surface {self.keyboard_surface()}, the main "
                           f"window's is {self.main_surface}")

    def answer_question(self, key, title=None, count=1):
        self.wait_dialog()
        self.desktop.key(key)
        self.wait_no_dialog()

    def describe_windows(self):
        if self.process is None:
            return "the program was not started"
        if not self.is_running():
            return f"the program ended with status {self.process.returncode}"
        return "running"

    def picture_with_windows(self, shot):
        return shot
