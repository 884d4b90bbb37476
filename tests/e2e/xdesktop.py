"""A private X desktop for driving a real program from outside.

XDesktop starts Xvfb on a free display and Openbox on it, and drives it only
with what a person's hands and eyes give: xdotool for the pointer and the
keys, xwd for what the screen shows. Every wait polls with a timeout and ends
in an E2EFailure that says what was expected and what was seen.
"""

import ctypes
import os
import re
import select
import shlex
import shutil
import signal
import string
import struct
import subprocess
import tempfile
import time
import zlib


# The programs XDesktop and the windows on it run.
DESKTOP_TOOLS = ("Xvfb", "openbox", "xdotool", "xwd", "xwininfo", "xprop")


# The bytes a D-Bus address may hold as they are; every other is %xx.
DBUS_ADDRESS_PLAIN = frozenset((string.ascii_letters + string.digits + "-_/.\\*").encode())


class E2EFailure(Exception):
    """A check of the suite failed; the message says what was expected and seen."""


def short_private_folder(prefix):
    """A new folder of 0700 with a short path of plain ASCII letters, outside
    the build folder, which may lie anywhere: a socket's path holds at most
    107 bytes, and xdotool types only the letters the keyboard map has."""
    base = tempfile.gettempdir()
    if len(base) > 32 or not re.fullmatch(r"[-0-9A-Za-z_/.]+", base):
        base = "/tmp"
    return tempfile.mkdtemp(prefix=prefix, dir=base)


def dbus_address_value(path):
    """A path as the value of a D-Bus address's key (unix:path=, unix:dir=)."""
    return "".join(chr(byte) if byte in DBUS_ADDRESS_PLAIN else f"%{byte:02x}"
                   for byte in os.fsencode(path))


def _die_with_parent():
    # Children get SIGTERM when the suite itself dies, however it dies.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def stop_process(process, grace=5):
    """Ends a child that may still run: SIGTERM, then SIGKILL after grace seconds."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_until(probe, timeout, expected, seen=None, interval=0.05):
    """Polls probe() until it gives a true value, which is returned.

    On timeout raises E2EFailure naming what was expected and, through
    seen(), what the last look found."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            message = f"timed out after {timeout:g} s waiting for {expected}"
            if seen is not None:
                message += f"; seen: {seen()}"
            raise E2EFailure(message)
        time.sleep(interval)


def openbox_command(started, session_managed=False):
    """Openbox, touching the file started once it has started fully: it names
    itself on the root window before it has taken its key bindings (an Alt+F4
    at once reached the window as a plain key), and runs the --startup
    command after. Unless session_managed it stays out of any session
    manager's session."""
    return ["openbox", *([] if session_managed else ["--sm-disable"]), "--startup",
            f"touch {shlex.quote(started)}"]


class Screenshot:
    """An RGB picture of the screen or of a part of it."""

    def __init__(self, width, height, rgb, origin=(0, 0)):
        self.width = width
        self.height = height
        self.rgb = bytes(rgb)
        self.origin = origin  # screen position of pixel (0, 0)

    @classmethod
    def from_xwd(cls, data):
        fields = struct.unpack(">25I", data[:100])
        (header_size, version, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel,
         bytes_per_line, _, red_mask, green_mask, blue_mask, _, _, ncolors) = fields[:20]
        if version != 7 or bits_per_pixel not in (24, 32):
            raise E2EFailure(f"unexpected xwd image: version {version}, {bits_per_pixel} bits")
        pixels = data[header_size + 12 * ncolors:]
        step = bits_per_pixel // 8
        order = "little" if byte_order == 0 else "big"
        indices = []
        for mask in (red_mask, green_mask, blue_mask):
            shift = (mask & -mask).bit_length() - 1
            if mask >> shift != 0xFF or shift % 8:
                raise E2EFailure(f"unsupported xwd colour mask {mask:#x}")
            indices.append(shift // 8 if order == "little" else step - 1 - shift // 8)
        rgb = bytearray(width * height * 3)
        # Rows without padding are converted in one pass over the whole picture.
        rows = ([(0, pixels[:height * bytes_per_line], height)]
                if bytes_per_line == width * step else
                [(y, pixels[y * bytes_per_line:y * bytes_per_line + width * step], 1)
                 for y in range(height)])
        for y, data, count in rows:
            target = memoryview(rgb)[y * width * 3:(y + count) * width * 3]
            for channel, index in enumerate(indices):
                target[channel::3] = data[index::step]
        return cls(width, height, rgb)

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise E2EFailure(f"pixel ({x}, {y}) lies outside the {self.width}x{self.height} picture")
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])

    def row_bytes(self, x, y, count):
        """The RGB bytes of count pixels from (x, y) to the right."""
        if not (0 <= x and x + count <= self.width and 0 <= y < self.height):
            raise E2EFailure(f"pixels ({x}..{x + count - 1}, {y}) lie outside the "
                             f"{self.width}x{self.height} picture")
        offset = (y * self.width + x) * 3
        return self.rgb[offset:offset + 3 * count]

    def crop(self, x, y, width, height):
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, self.width), min(y + height, self.height)
        rows = [self.rgb[(row * self.width + x0) * 3:(row * self.width + x1) * 3]
                for row in range(y0, y1)]
        return Screenshot(x1 - x0, y1 - y0, b"".join(rows),
                          (self.origin[0] + x0, self.origin[1] + y0))

    def png(self):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        stride = self.width * 3
        raw = b"".join(b"\x00" + self.rgb[y * stride:(y + 1) * stride]
                       for y in range(self.height))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def paste(self, other):
        """Copies another picture over this one at its screen position."""
        left = other.origin[0] - self.origin[0]
        top = other.origin[1] - self.origin[1]
        pixels = bytearray(self.rgb)
        for y in range(max(0, -top), min(other.height, self.height - top)):
            x0, x1 = max(0, -left), min(other.width, self.width - left)
            if x0 < x1:
                target = ((top + y) * self.width + left + x0) * 3
                source = (y * other.width + x0) * 3
                pixels[target:target + (x1 - x0) * 3] = other.rgb[source:source + (x1 - x0) * 3]
        self.rgb = bytes(pixels)

    def save_png(self, path):
        with open(path, "wb") as file:
            file.write(self.png())


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def __repr__(self):
        return f"{self.width}x{self.height} at ({self.x}, {self.y})"


class XDesktop:
    """Xvfb with Openbox on a display of its own; stop() ends both."""

    def __init__(self, workdir, screen="1024x768x24"):
        self.workdir = workdir
        self.screen = screen
        self.display = None
        # The homes, the runtime folders with their sockets, and the files
        # whose paths are typed; stop() removes it. Logs stay in workdir.
        self.private = short_private_folder("pixorante-e2e-")
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.private)
        self.runtime = tempfile.mkdtemp(prefix="runtime-", dir=self.private)
        self._xvfb = None
        self._wm = None

    def env(self, **extra):
        """The environment of everything started on this desktop: the
        display, a private home, and nothing of the caller's desktop."""
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("QT_", "XDG_", "DBUS_", "WAYLAND_", "GTK_"))
               and name not in ("DISPLAY", "XAUTHORITY", "DESKTOP_SESSION")}
        env.update(DISPLAY=self.display, HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.update(extra)
        return env

    def start(self):
        self.start_display()
        started = os.path.join(self.private, "openbox-started")
        with open(os.path.join(self.workdir, "openbox.log"), "wb") as log:
            self._wm = subprocess.Popen(openbox_command(started), env=self.env(),
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                        preexec_fn=_die_with_parent)

        def running():
            if self._wm.poll() is not None:
                raise E2EFailure(f"openbox ended with status {self._wm.returncode}")
            return True

        self.wait_window_manager(started, running)

    def start_display(self):
        """Xvfb alone; start() adds Openbox, or a session starts it."""
        read_end, write_end = os.pipe()
        with open(os.path.join(self.workdir, "xvfb.log"), "wb") as log:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                 "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,),
                preexec_fn=_die_with_parent)
        os.close(write_end)
        number = bytearray()

        def reported():
            if self._xvfb.poll() is not None:
                raise E2EFailure(f"Xvfb ended with status {self._xvfb.returncode} "
                                 f"(see {self.workdir}/xvfb.log)")
            if select.select([read_end], [], [], 0)[0]:
                number.extend(os.read(read_end, 16))
            return number.endswith(b"\n")

        try:
            wait_until(reported, 20, "Xvfb to report its display number",
                       lambda: f"{bytes(number)!r} (see {self.workdir}/xvfb.log)")
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            raise E2EFailure(f"Xvfb reported {bytes(number)!r}, not a display number")
        self.display = ":" + number.strip().decode()

    def wait_window_manager(self, started, running):
        """Waits until an Openbox started with openbox_command(started) manages
        the display, its key bindings taken. running() raises E2EFailure
        once what runs Openbox has ended."""
        wait_until(lambda: running() and os.path.exists(started) and self._supporting_check(),
                   20, "Openbox to manage the display and run its start-up command",
                   lambda: f"_NET_SUPPORTING_WM_CHECK: {self._supporting_check()}; "
                           f"{started} exists: {os.path.exists(started)}")
        self._settle_keyboard_map()

    def _settle_keyboard_map(self):
        """The first key that XTEST sends on a new display changes the
        keyboard map (the core keyboard takes on the XTEST keyboard's), and
        Openbox answers by ungrabbing and grabbing its key bindings anew: a
        test's first Alt+F4 that arrived in between reached the window as a
        plain key, and the window stayed open. A key that no binding uses
        makes the change now. Openbox handles a request to change the number
        of desktops after the map change sent before it, so once the number
        has gone up and back, its bindings are in place again."""
        self.key("shift")
        desktops = int(self.xdotool("get_num_desktops"))
        for count in (desktops + 1, desktops):
            self.xdotool("set_num_desktops", count)
            wait_until(lambda: int(self.xdotool("get_num_desktops")) == count, 10,
                       f"Openbox to have {count} desktops",
                       lambda: self.xdotool("get_num_desktops").strip())

    def _supporting_check(self):
        return "window id #" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                         check=False)

    def xvfb_pid(self):
        return self._xvfb.pid if self._xvfb is not None else None

    def stop(self):
        for process in (self._wm, self._xvfb):
            stop_process(process)
        shutil.rmtree(self.private, ignore_errors=True)

    def run(self, args, check=True, timeout=20):
        result = subprocess.run(args, env=self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise E2EFailure(f"{' '.join(args)} failed with status {result.returncode}: "
                             f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    # Input: real X events through the XTEST extension.

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)])

    def key(self, *keys, delay=30):
        self.xdotool("key", "--delay", delay, *keys)

    def type_text(self, text):
        # Key events queue up in the X server and reach the program in order,
        # however slowly it reads them.
        self.xdotool("type", "--delay", 5, "--", text)

    def pointer(self):
        out = self.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    # Each xdotool run ends with a round trip to the X server, so its events
    # are in the server's queue, in order, before the next command starts.

    def move(self, x, y):
        self.xdotool("mousemove", x, y)

    def click(self, x, y, button=1, repeat=1):
        self.xdotool("mousemove", x, y, "click", "--repeat", repeat, "--delay", 80, button)

    def press(self, x, y, button=1):
        self.xdotool("mousemove", x, y, "mousedown", button)

    def release(self, button=1):
        self.xdotool("mouseup", button)

    def drag(self, points, button=1, reached=None):
        """Presses the button at the first point, moves through the others
        and releases at the last. After each move, reached(index), when
        given, waits until the program has taken that point in: a program
        that is slow to read its input gets the moves one at a time and
        cannot merge them."""
        self.press(*points[0], button)
        try:
            for index, (x, y) in enumerate(points):
                if index > 0:
                    self.move(x, y)
                if reached is not None:
                    reached(index)
        finally:
            # A button left down would turn the next test's clicks into drags.
            self.release(button)

    # What the screen shows.

    def screenshot(self):
        data = subprocess.run(["xwd", "-root", "-silent"], env=self.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                              check=True).stdout
        return Screenshot.from_xwd(data)

    def window_image(self, window, origin):
        """One window's own picture, read from the window rather than from
        the screen: on Xvfb the screen can stay black where a message box or
        a menu is shown, while the window itself holds its picture."""
        data = subprocess.run(["xwd", "-id", str(window), "-silent"], env=self.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                              check=True).stdout
        image = Screenshot.from_xwd(data)
        image.origin = origin
        return image

    def visible_windows(self, pid):
        out = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        return [int(line) for line in out.split()]

    def window_info(self, window):
        """Name, geometry on the screen and whether the window manager
        manages it (dialogs) or not (menus, tooltips); None once it is gone."""
        result = subprocess.run(["xwininfo", "-id", str(window)], env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        if result.returncode != 0:
            return None
        out = result.stdout.decode(errors="replace")
        name = re.search(r'^xwininfo: Window id: \S+ "(.*)"$', out, re.M)
        number = {key: int(re.search(rf"^\s*{key}:\s*(-?\d+)", out, re.M).group(1))
                  for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                              "Height")}
        return {
            "name": name.group(1) if name else "",
            "geometry": Geometry(number["Absolute upper-left X"],
                                 number["Absolute upper-left Y"], number["Width"],
                                 number["Height"]),
            "managed": "Override Redirect State: no" in out,
            "viewable": "Map State: IsViewable" in out,
        }

    def frame_of(self, window):
        """The top-level ancestor of a window: the window manager's frame."""
        while True:
            out = self.run(["xwininfo", "-tree", "-id", str(window)])
            root = int(re.search(r"Root window id: (0x[0-9a-f]+)", out).group(1), 16)
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
            if parent == root:
                return window
            window = parent

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None
