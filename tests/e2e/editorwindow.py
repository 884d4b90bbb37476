"""The editor's window as a person meets it: where its controls are, what its
grid and preview should show, and the hands that work it.

Positions are client coordinates of the main window, taken from the window's
fixed layout (mfUnit/mainform.cpp); nothing here reaches into the program."""

import os
import shutil
import subprocess
from collections import namedtuple

from xdesktop import E2EFailure, _die_with_parent, stop_process, wait_until

TITLE = "Создание шрифта 8x14 для дисплея S65"
QUESTION_TITLE = "Подтверждение"
CLIENT_SIZE = (594, 370)

GREEN = (0, 128, 0)
WHITE = (255, 255, 255)
SILVER = (192, 192, 192)
BLACK = (0, 0, 0)
COLOUR_NAMES = {GREEN: "green", WHITE: "white", SILVER: "silver", BLACK: "black"}

COLUMNS, ROWS = 8, 14
GRID_CLIENT = (17, 49)  # top left pixel of cell (0, 0)
PREVIEW = (74, 190)
BACKGROUND_PROBE = (100, 200)  # bare PanelL, right of the preview
LIST_AREA = (110, 4, 475, 356)  # inside MemoResult's frame: x, y, width, height

# Centres of the controls, from their places and sizes in PanelL (at 0, 0).
CONTROLS = {
    "sbPaint": (16 + 16, 12 + 11),
    "sbErase": (56 + 16, 12 + 11),
    "bmUp": (16 + 36, 40 + 4),
    "bmDown": (16 + 36, 175 + 4),
    "bmLeft": (8 + 4, 48 + 63),
    "bmRight": (89 + 4, 48 + 63),
    "ImagePreview": (74 + 4, 190 + 7),
    "btnAdd": (8 + 44, 225 + 11),
    "btnSave": (8 + 44, 253 + 11),
    "btnClearAll": (8 + 44, 289 + 11),
    "btnExit": (8 + 44, 317 + 11),
    "MemoResult": (105 + 240, 150),
}


# A point of a stroke given in client coordinates instead of as a cell.
ClientPoint = namedtuple("ClientPoint", "x y")


def colour_name(colour):
    return f"{COLOUR_NAMES.get(colour, 'colour')} {colour}"


def glyph_from_art(*lines):
    """Row values from 14 lines of 8 characters, '#' set and '.' clear."""
    assert len(lines) == ROWS and all(len(line) == COLUMNS for line in lines)
    return [int(line.replace("#", "1").replace(".", "0"), 2) for line in lines]


def glyph_art(rows):
    return [format(value, "08b").replace("1", "#").replace("0", ".") for value in rows]


def glyph_record(rows):
    """A glyph's line in the result text and file, with its CR LF."""
    return (" {" + ", ".join(f"0x{value:02X}" for value in rows) + "},\r\n").encode("ascii")


def cell_set(rows, column, row):
    return bool(rows[row] & (0x80 >> column))


EMPTY = [0] * ROWS
LETTER_F = glyph_from_art(
    "........", "........", "#######.", "##......", "##......", "######..", "##......",
    "##......", "##......", "##......", "........", "........", "........", "........")


def expect_file(path, expected, timeout=5):
    """Waits until the file holds exactly the expected bytes."""
    def content():
        try:
            with open(path, "rb") as file:
                return file.read()
        except FileNotFoundError:
            return None

    def seen():
        held = content()
        if held is None:
            return f"{path} was not written"
        first = next((i for i, (a, b) in enumerate(zip(held, expected)) if a != b),
                     min(len(held), len(expected)))
        return (f"{path} holds {len(held)} bytes, expected {len(expected)}; they differ "
                f"from byte {first}: expected {expected[first:first + 40]!r}, saw "
                f"{held[first:first + 40]!r}")

    wait_until(lambda: content() == expected, timeout, f"{path} to hold the expected bytes",
               seen)


def describe_threads(pid, stacks_path):
    """What each thread of a running program waits in, from /proc; with gdb
    at hand, every thread's stack goes to stacks_path as well."""
    try:
        tids = sorted(os.listdir(f"/proc/{pid}/task"), key=int)
    except OSError:  # the program ended meanwhile
        return "none left"
    threads = []
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as comm, \
                    open(f"/proc/{pid}/task/{tid}/wchan") as wchan:
                waits = wchan.read().strip()
                threads.append(f"{comm.read().strip()} in "
                               f"{'user space' if waits in ('', '0') else waits}")
        except OSError:  # the thread ended meanwhile
            pass
    described = ", ".join(threads) or "none left"
    gdb = shutil.which("gdb")
    if gdb:
        with open(stacks_path, "wb") as stacks:
            subprocess.run([gdb, "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"],
                           stdin=subprocess.DEVNULL, stdout=stacks, stderr=subprocess.STDOUT,
                           timeout=60, check=False)
        described += f"; stacks in {stacks_path}"
    return described


class EditorWindow:
    """One run of the program on the desktop: start, work it, look at it."""

    def __init__(self, desktop, program, workdir, name):
        self.desktop = desktop
        self.program = program
        self.log_path = os.path.join(workdir, f"{name}.log")
        self.stacks_path = os.path.join(workdir, f"{name}-stacks.log")
        self.process = None
        self.window = None
        self.origin = None
        # The grid's current cell, as the input so far has put it; its
        # outermost pixels carry the focus frame and are not compared.
        self.current_cell = (0, 0)
        self.erasing = False  # the tool is the pencil at start

    # Life of the program.

    def start(self, timeout=20, **env):
        """Starts the program, with env added to the desktop's environment,
        and waits until its window is shown and active."""
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [self.program], env=self.desktop.env(QT_QPA_PLATFORM="xcb", **env),
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=_die_with_parent)
        self.wait_window(timeout)

    def wait_window(self, timeout=20):
        """Waits until the started program's window is shown and active."""
        self.window = wait_until(self._find_main_window, timeout,
                                 f'a visible window named "{TITLE}"', self.describe_windows)
        info = self.desktop.window_info(self.window)
        self.origin = (info["geometry"].x, info["geometry"].y)
        size = (info["geometry"].width, info["geometry"].height)
        if size != CLIENT_SIZE:
            raise E2EFailure(f"the window's client area is {size[0]}x{size[1]}, "
                             f"expected {CLIENT_SIZE[0]}x{CLIENT_SIZE[1]}")
        wait_until(lambda: self.desktop.active_window() == self.window, 10,
                   "the window manager to activate the new window",
                   lambda: f"active window {self.desktop.active_window()}")

    def _find_main_window(self):
        self.require_running()
        for window in self.desktop.visible_windows(self.process.pid):
            info = self.desktop.window_info(window)
            if info and info["name"] == TITLE and info["managed"]:
                return window
        return None

    def is_running(self):
        return self.process is not None and self.process.poll() is None

    def require_running(self):
        if not self.is_running():
            raise E2EFailure(f"the program ended with status {self.process.returncode}; "
                             f"its output: {self.output()!r}")

    def wait_exit(self, timeout=10):
        def seen():
            if not self.is_running():
                return self.describe_windows()
            return (f"still running; {self.describe_windows()}; "
                    f"its threads: {describe_threads(self.process.pid, self.stacks_path)}")

        wait_until(lambda: not self.is_running(), timeout, "the program to end", seen)
        if self.process.returncode != 0:
            raise E2EFailure(f"the program ended with status {self.process.returncode}, "
                             f"expected 0; its output: {self.output()!r}")

    def stop(self):
        stop_process(self.process)

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")[-2000:]

    # Windows of the program.

    def windows(self):
        """(id, info) of the program's visible windows."""
        found = []
        for window in self.desktop.visible_windows(self.process.pid):
            info = self.desktop.window_info(window)
            if info and info["viewable"]:
                found.append((window, info))
        return found

    def dialogs(self):
        """Managed windows other than the main window: dialogs and boxes."""
        return [(window, info) for window, info in self.windows()
                if info["managed"] and window != self.window]

    def popups(self):
        """Unmanaged windows: menus and tooltips."""
        return [(window, info) for window, info in self.windows() if not info["managed"]]

    def describe_windows(self):
        if self.process is None:
            return "the program was not started"
        if not self.is_running():
            return f"the program ended with status {self.process.returncode}"
        listed = [f'"{info["name"]}" {info["geometry"]}'
                  f'{"" if info["managed"] else " (unmanaged)"}'
                  for _, info in self.windows()]
        return "windows: " + (", ".join(listed) if listed else "none visible")

    def picture_with_windows(self, shot):
        """The screen with the program's windows drawn over it from their own
        pictures, the main window first, then dialogs, then menus."""
        if not self.is_running():
            return shot
        windows = sorted(self.windows(), key=lambda item: (item[0] != self.window,
                                                           not item[1]["managed"], item[0]))
        for window, info in windows:
            g = info["geometry"]
            try:
                shot.paste(self.desktop.window_image(window, (g.x, g.y)))
            except Exception:  # a window that closed meanwhile stays as the screen shows it
                pass
        return shot

    def wait_dialog(self, title=None, count=1, timeout=10):
        """Waits until the program shows count dialogs; returns the newest,
        checking its title when one is given."""
        what = f'a dialog "{title}"' if title else "a dialog"

        def probe():
            self.require_running()
            shown = self.dialogs()
            return shown if len(shown) >= count else None

        shown = wait_until(probe, timeout, what, self.describe_windows)
        window, info = max(shown, key=lambda item: item[0])
        if title is not None and info["name"] != title:
            raise E2EFailure(f'expected {what}, saw a dialog named "{info["name"]}"')
        # Keys reach the window the window manager has focused, which it
        # does a moment after the dialog shows.
        wait_until(lambda: self.desktop.active_window() == window, timeout,
                   f'the window manager to activate the dialog "{info["name"]}"',
                   lambda: f"active window {self.desktop.active_window()}, the dialog "
                           f"{window}; {self.describe_windows()}")
        return window, info

    def wait_no_dialog(self, timeout=10):
        wait_until(lambda: not self.dialogs(), timeout, "every dialog to close",
                   self.describe_windows)

    def answer_question(self, key, title=QUESTION_TITLE, count=1):
        """Waits for a question box, answers it with a key and waits until it
        has gone."""
        self.wait_dialog(title, count)
        self.desktop.key(key)
        wait_until(lambda: len(self.dialogs()) < count, 10, f'the dialog "{title}" to close',
                   self.describe_windows)

    def save_as(self, path, overwrite_question=False):
        """'Сохранить...', the path typed into the desktop's save dialog,
        Enter, and Yes to the dialog's question before replacing a file."""
        self.click("btnSave")
        _, info = self.wait_dialog()
        if info["name"] == QUESTION_TITLE:
            raise E2EFailure('"Сохранить..." showed a question instead of the save dialog')
        self.desktop.key("ctrl+a")
        self.desktop.type_text(path)
        self.desktop.key("Return")
        if overwrite_question:
            self.wait_dialog(count=2)
            self.desktop.key("y")
        self.wait_no_dialog()

    # Hands.

    def screen_point(self, x, y):
        return self.origin[0] + x, self.origin[1] + y

    def cell_centre(self, column, row):
        return GRID_CLIENT[0] + 9 * column + 4, GRID_CLIENT[1] + 9 * row + 4

    def click(self, control, button=1, repeat=1):
        self.desktop.click(*self.screen_point(*CONTROLS[control]), button=button, repeat=repeat)
        if control in ("sbPaint", "sbErase"):
            self.erasing = control == "sbErase"

    def click_cell(self, column, row, button=1):
        self.desktop.click(*self.screen_point(*self.cell_centre(column, row)), button=button)
        if button == 1:
            self.current_cell = (column, row)

    def stroke(self, path, button=1):
        """A pointer stroke through the centres of the given cells (column,
        row) and through ClientPoints off the cells. It moves on from a cell
        once the preview shows it as the stroke leaves it (the pencil sets,
        the eraser clears, with any button): the program sees each
        of these positions, however slowly it reads its input, and paints
        exactly the cells under them."""
        points = [self.screen_point(*(entry if isinstance(entry, ClientPoint)
                                      else self.cell_centre(*entry))) for entry in path]

        def reached(index):
            if not isinstance(path[index], ClientPoint):
                self.wait_cell(*path[index], f"the stroke's point {index} applied")

        self.desktop.drag(points, button, reached)
        cells = [entry for entry in path if not isinstance(entry, ClientPoint)]
        if button == 1 and cells:
            self.current_cell = cells[-1]

    def press_cell(self, column, row, button=1):
        """Holds the button down on the cell's centre until release(), once
        the preview shows the press applied to the cell."""
        self.desktop.press(*self.screen_point(*self.cell_centre(column, row)), button)
        self.wait_cell(column, row, "the pressed cell applied")
        if button == 1:
            self.current_cell = (column, row)

    def release(self, button=1):
        self.desktop.release(button)

    def preview_colour(self, column, row):
        """The preview's pixel of a cell (at 8x14): unlike the grid's cell, it
        lies away from the pointer, which a compositor draws into its picture."""
        return self.client_shot().pixel(PREVIEW[0] + column, PREVIEW[1] + row)

    def wait_cell(self, column, row, what, timeout=10):
        """Waits until the preview shows the cell as the stroke leaves it."""
        colour = WHITE if self.erasing else BLACK
        seen = []

        def probe():
            self.require_running()
            seen.append(self.preview_colour(column, row))
            return seen[-1] == colour

        wait_until(probe, timeout,
                   f"{what}: cell ({column}, {row}) {colour_name(colour)} in the preview",
                   lambda: f"{colour_name(seen[-1])}; {self.describe_windows()}")

    def move_away(self):
        """Parks the pointer in the result text, off every control that
        reacts to hovering."""
        self.desktop.move(*self.screen_point(*CONTROLS["MemoResult"]))

    def keys(self, *keys):
        self.desktop.key(*keys)

    def close_from_desktop(self):
        """Alt+F4: the window manager asks the window to close. It acts on
        the window it has active, so the main window must be active again
        after any dialog; one left inactive (the keyboard dead until a click)
        fails here by name rather than as a window that does not close."""
        wait_until(lambda: self.desktop.active_window() == self.window, 10,
                   "the window manager to activate the main window",
                   lambda: f"active window {self.desktop.active_window()}, "
                           f"main window {self.window}; {self.describe_windows()}")
        self.desktop.key("alt+F4")

    def draw_letter_f(self):
        """The letter F of the worked example, drawn with four pencil strokes."""
        self.stroke([(column, 2) for column in range(7)])
        self.stroke([(0, row) for row in range(3, 10)] + [(1, row) for row in range(9, 2, -1)])
        self.stroke([(column, 5) for column in range(2, 6)])

    def wait_menu(self):
        """The popup menu, once it is shown: (window, info). It opens at the
        pointer, which tells it from a tooltip."""
        x, y = self.desktop.pointer()

        def at_pointer():
            for window, info in self.popups():
                g = info["geometry"]
                if g.x <= x < g.x + g.width and g.y <= y < g.y + g.height:
                    return window, info
            return None

        return wait_until(at_pointer, 10, "the grid's popup menu at the pointer",
                          self.describe_windows)

    def wait_menu_closed(self, menu):
        wait_until(lambda: menu[0] not in [window for window, _ in self.popups()], 10,
                   "the popup menu to close", self.describe_windows)

    def menu_items(self, menu):
        """The rows of the menu's items, (top, bottom) in screen coordinates,
        read from its picture: bands of rows that show an icon or text on the
        menu's background, with a separator's thin line left out."""
        window, info = menu
        g = info["geometry"]
        image = self.desktop.window_image(window, (g.x, g.y))
        background = image.pixel(1, 1)
        inner = range(1, image.width - 1)
        drawn = [any(image.pixel(x, y) != background for x in inner)
                 for y in range(1, image.height - 1)]
        bands, top = [], None
        for y, shows in enumerate(drawn + [False], start=1):
            if shows and top is None:
                top = y
            elif not shows and top is not None:
                bands.append((top, y - 1))
                top = None
        return [(g.y + top, g.y + bottom) for top, bottom in bands if bottom - top >= 3]

    def choose_menu_item(self, index_from_bottom=0):
        """Clicks an item of the popup menu, counted from the bottom, once the
        menu shows it highlighted under the pointer."""
        menu = self.wait_menu()
        g = menu[1]["geometry"]
        # A menu may show before it has painted all its items: its rows count
        # once two pictures in a row agree and hold the wanted item.
        seen = []

        def painted():
            seen.append(self.menu_items(menu))
            stable = len(seen) > 1 and seen[-1] == seen[-2]
            return seen[-1] if stable and index_from_bottom < len(seen[-1]) else None

        items = wait_until(painted, 10, f"the menu to show item {index_from_bottom} from the "
                           "bottom", lambda: f"item rows {seen[-1]}")
        top, bottom = items[-1 - index_from_bottom]
        point = (g.x + g.width // 2, (top + bottom) // 2)
        self.desktop.move(*point)
        # The highlight fills the item's row out to the menu's margin.
        margin = (2, point[1] - g.y)
        background = self.desktop.window_image(menu[0], (g.x, g.y)).pixel(1, 1)
        wait_until(lambda: self.desktop.window_image(menu[0], (g.x, g.y)).pixel(*margin)
                   != background, 10, f"the menu's item at rows {top}-{bottom} highlighted "
                   "under the pointer", self.describe_windows)
        self.desktop.click(*point)
        self.wait_menu_closed(menu)

    # Eyes.

    def client_shot(self):
        """The client area as the window holds it (a third of the screen's
        bytes to read)."""
        shot = self.desktop.window_image(self.window, self.origin)
        if (shot.width, shot.height) != CLIENT_SIZE:
            return shot.crop(0, 0, *CLIENT_SIZE)
        return shot

    def list_ink(self):
        """The dark pixels of the result list: each line adds its text's,
        far more than the caret's."""
        area = self.client_shot().crop(*LIST_AREA)
        return sum(1 for index in range(0, len(area.rgb), 3)
                   if max(area.rgb[index:index + 3]) < 100)

    def glyph_problems(self, shot, rows, preview_scale=1, ring_cells=None):
        """Everything on the grid and in the preview that differs from the
        glyph given by its row values. The outermost pixels of the cells in
        ring_cells (by default the current cell), where the focus frame may
        lie, are not compared."""
        if ring_cells is None:
            ring_cells = {self.current_cell}
        problems = []
        for row in range(ROWS):
            for column in range(COLUMNS):
                expected = GREEN if cell_set(rows, column, row) else WHITE
                left = GRID_CLIENT[0] + 9 * column
                top = GRID_CLIENT[1] + 9 * row
                inset = 1 if (column, row) in ring_cells else 0
                run = bytes(expected) * (8 - 2 * inset)
                for y in range(top + inset, top + 8 - inset):
                    if shot.row_bytes(left + inset, y, 8 - 2 * inset) == run:
                        continue
                    bad = next((x for x in range(left + inset, left + 8 - inset)
                                if shot.pixel(x, y) != expected), None)
                    if bad is not None:
                        problems.append(f"cell ({column}, {row}): expected "
                                        f"{colour_name(expected)}, saw {shot.pixel(bad, y)} "
                                        f"at client ({bad}, {y})")
                        break
        line_xs = [GRID_CLIENT[0] + 9 * column + 8 for column in range(COLUMNS - 1)]
        line_ys = [GRID_CLIENT[1] + 9 * row + 8 for row in range(ROWS - 1)]
        line_points = ([(x, y) for x in line_xs for y in range(GRID_CLIENT[1], GRID_CLIENT[1] + 125)]
                       + [(x, y) for y in line_ys
                          for x in range(GRID_CLIENT[0], GRID_CLIENT[0] + 71)])
        wrong_lines = [(x, y) for x, y in line_points if shot.pixel(x, y) != SILVER]
        if wrong_lines:
            x, y = wrong_lines[0]
            problems.append(f"{len(wrong_lines)} grid line pixels are not silver {SILVER}, "
                            f"the first at client ({x}, {y}) is {shot.pixel(x, y)}")
        for row in range(ROWS):
            for column in range(COLUMNS):
                expected = BLACK if cell_set(rows, column, row) else WHITE
                left = PREVIEW[0] + preview_scale * column
                top = PREVIEW[1] + preview_scale * row
                bad = next(((x, y) for y in range(top, top + preview_scale)
                            for x in range(left, left + preview_scale)
                            if shot.pixel(x, y) != expected), None)
                if bad is not None:
                    problems.append(
                        f"preview pixel ({column}, {row}) at scale {preview_scale}: expected "
                        f"{colour_name(expected)}, saw {shot.pixel(*bad)} at client {bad}")
        return problems

    def seen_pictures(self, shot, rows, preview_scale):
        """Expected glyph, grid and preview side by side, one text row each."""

        def grid_mark(column, row):
            colour = shot.pixel(GRID_CLIENT[0] + 9 * column + 4, GRID_CLIENT[1] + 9 * row + 4)
            return {GREEN: "#", WHITE: "."}.get(colour, "?")

        def preview_mark(column, row):
            colour = shot.pixel(PREVIEW[0] + preview_scale * column,
                                PREVIEW[1] + preview_scale * row)
            return {BLACK: "#", WHITE: "."}.get(colour, "?")

        expected = glyph_art(rows)
        lines = ["expected  grid      preview"]
        for row in range(ROWS):
            grid = "".join(grid_mark(column, row) for column in range(COLUMNS))
            preview = "".join(preview_mark(column, row) for column in range(COLUMNS))
            lines.append(f"{expected[row]}  {grid}  {preview}")
        return "\n".join(lines)

    def expect_glyph(self, rows, preview_scale=1, timeout=5, what="the glyph", ring_cells=None):
        """Waits until the grid and the preview show exactly this glyph."""
        last = {}

        def shown():
            self.require_running()
            last["shot"] = self.client_shot()
            last["problems"] = self.glyph_problems(last["shot"], rows, preview_scale,
                                                   ring_cells)
            return not last["problems"]

        def seen():
            problems = last["problems"]
            listed = "\n  ".join(problems[:8])
            more = f"\n  ... and {len(problems) - 8} more" if len(problems) > 8 else ""
            return (f"\n  {listed}{more}\n"
                    + self.seen_pictures(last["shot"], rows, preview_scale))

        wait_until(shown, timeout, f"{what} on the grid and in the preview", seen)
        return last["shot"]

    def expect_preview_area_bare(self, shot):
        """Outside the 8 x 14 preview, its doubled area shows the panel."""
        background = shot.pixel(*BACKGROUND_PROBE)
        for y in range(PREVIEW[1], PREVIEW[1] + 28):
            for x in range(PREVIEW[0], PREVIEW[0] + 16):
                inside = x < PREVIEW[0] + 8 and y < PREVIEW[1] + 14
                if not inside and shot.pixel(x, y) != background:
                    raise E2EFailure(
                        f"the preview should be back to 8x14, but client ({x}, {y}) shows "
                        f"{shot.pixel(x, y)} instead of the panel's {background}")
