"""Weston nested in the suite's X desktop, and the editor run on it as a
Wayland client.

Weston's X11 backend shows its output in an X window on the suite's Xvfb;
real X input into that window reaches the Wayland clients. A Wayland client
has no X window, so the editor's window is found on the screen by its grid,
and its dialogs by its caption changing from the active one."""

import os
import subprocess
import tempfile

from editorwindow import GRID_CLIENT, EditorWindow
from xdesktop import E2EFailure, _die_with_parent, stop_process, wait_until

SILVER_LINE = bytes((192, 192, 192)) * 71  # one horizontal line of the grid
TITLE_BAR = (150, -22, 300, 14)  # client x, y, width, height of the caption's middle


class NestedWeston:
    """Weston on the X desktop, with a Wayland socket of its own."""

    def __init__(self, desktop, size=(1000, 700)):
        self.desktop = desktop
        self.size = size
        self.runtime = tempfile.mkdtemp(prefix="weston-", dir=os.path.dirname(desktop.runtime))
        os.chmod(self.runtime, 0o700)
        self.socket = "pixorante-weston"
        self.process = None
        self.log_path = os.path.join(desktop.workdir, "weston.log")

    def start(self):
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["weston", "--backend=x11-backend.so", "--use-pixman", "--no-config",
                 "--idle-time=0", f"--width={self.size[0]}", f"--height={self.size[1]}",
                 f"--socket={self.socket}"],
                env=self.desktop.env(XDG_RUNTIME_DIR=self.runtime), stdin=subprocess.DEVNULL,
                stdout=log, stderr=log, preexec_fn=_die_with_parent)
        wait_until(self._ready, 30, "weston's socket and its output window",
                   lambda: self.output()[-400:])
        # Weston learns where the pointer is only when it enters its window:
        # one that opened under the pointer would take later motion from its
        # own corner. The pointer leaves by the screen's corner and comes back.
        self.desktop.move(0, 0)
        self.desktop.move(self.size[0] // 2, self.size[1] // 2)

    def _ready(self):
        if self.process.poll() is not None:
            raise E2EFailure(f"weston ended with status {self.process.returncode}: "
                             f"{self.output()[-400:]!r}")
        if not os.path.exists(os.path.join(self.runtime, self.socket)):
            return False
        return '"Weston Compositor' in self.desktop.run(["xwininfo", "-root", "-tree"])

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def stop(self):
        stop_process(self.process)

    def env(self, **extra):
        return self.desktop.env(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket,
                                QT_QPA_PLATFORM="wayland", **extra)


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
    """The editor on weston: the same hands and eyes, with the window found
    on the screen instead of by its X window."""

    def __init__(self, weston, program, workdir, name):
        super().__init__(weston.desktop, program, workdir, name)
        self.weston = weston

    def start(self, timeout=20):
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [self.program], env=self.weston.env(), stdin=subprocess.DEVNULL,
                stdout=log, stderr=log, preexec_fn=_die_with_parent)

        seen = []

        # Weston may still be fading the new window in or placing it: the
        # grid counts once two pictures in a row show it at one place.
        def shown():
            self.require_running()
            seen.append(find_grid_origin(self.desktop.screenshot()))
            return seen[-1] if len(seen) > 1 and seen[-1] == seen[-2] else None

        self.origin = wait_until(shown, timeout, "the editor's grid on weston's output",
                                 self.output)
        # Qt draws the caption black while the window has the keyboard and
        # grey while a dialog of it has, which may also cover it.
        self.active_caption = wait_until(
            lambda: (lambda bar: bar if min(bar.rgb) < 64 else None)(self.title_bar()), 10,
            "weston to activate the new window")

    def title_button(self, width, from_right):
        """A point on a button of Qt's title bar: maximize 37, close 15 pixels
        left of the right edge of a client area this wide."""
        return self.origin[0] + width - from_right, self.origin[1] - 16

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

    def title_bar(self):
        x, y, width, height = TITLE_BAR
        return self.desktop.screenshot().crop(self.origin[0] + x, self.origin[1] + y,
                                              width, height)

    def is_active(self):
        self.require_running()
        return self.title_bar().rgb == self.active_caption.rgb

    def wait_dialog(self, title=None, count=1, timeout=10):
        """Waits until a dialog has the keyboard; its title cannot be read."""
        wait_until(lambda: not self.is_active(), timeout, "a dialog to take the keyboard",
                   lambda: "the main window's caption is still drawn active")
        return None, {"name": ""}

    def wait_no_dialog(self, timeout=10):
        wait_until(self.is_active, timeout, "the main window to take the keyboard back",
                   lambda: "the main window's caption is still drawn inactive")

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
