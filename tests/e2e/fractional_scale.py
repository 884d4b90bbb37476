#!/usr/bin/env python3
"""The editor on KWin at fractional scales, as its Wayland client: at each
scale the grid's cells must all be one whole number of screen pixels wide
and high, its lines all one width, and each preview pixel one equal block,
read from the screen before and after drawing the letter F and with the
preview doubled.

    fractional_scale.py --program BUILD/mfUnit/pixorante --workdir DIR --qt-version 6.8.2

Qt draws at a fractional scale on Wayland (wp_fractional_scale_v1) from 6.5
on; with an older Qt this exits 77 (skipped) and says so.
"""

import json
import math
import os
import shutil
import subprocess
import sys

from editorwindow import EMPTY, LETTER_F, cell_set
from scenariorunner import Runner
from waylanddesktop import NestedKWin
from xdesktop import DESKTOP_TOOLS, E2EFailure, XDesktop, _die_with_parent, stop_process, wait_until

SCALES = (1.25, 1.5)
BLACK, WHITE, GREEN, SILVER = b"\0\0\0", b"\xff\xff\xff", b"\0\x80\0", b"\xc0\xc0\xc0"
COLUMNS, ROWS = 8, 14
# Logical offsets from the grid's outer top left corner (the border) to a
# box that holds the preview at either zoom, and nothing else white or black.
PREVIEW_AREA = (54, 138, 34, 36)
runner = Runner(__doc__, needs=DESKTOP_TOOLS + ("kwin_wayland",))
runner.parser.add_argument("--qt-version", help="the Qt the program is built with (required "
                                                "but with --list)")


class ScaledKWin(NestedKWin):
    """KWin with its output at a scale: --scale makes the output window that
    many times the logical size, and the scale itself comes from KWin's saved
    output settings (KWin 6 ignores --scale there), as a desktop's display
    settings would leave it."""

    def __init__(self, desktop, scale):
        self.name = f"kwin-{scale:g}"
        self.scale = scale
        super().__init__(desktop, size=(720, 480))

    def command(self):
        return super().command() + ["--scale", f"{self.scale:g}"]

    def start(self):
        pixels = [round(length * self.scale) for length in self.size]
        settings = [
            {"name": "outputs", "data": [{
                "connectorName": "X11-0", "scale": self.scale,
                "mode": {"width": pixels[0], "height": pixels[1], "refreshRate": 60000}}]},
            {"name": "setups", "data": [{"lidClosed": False, "outputs": [{
                "enabled": True, "outputIndex": 0, "position": {"x": 0, "y": 0},
                "priority": 0}]}]},
        ]
        folder = os.path.join(self.desktop.home, ".config")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "kwinoutputconfig.json"), "w") as file:
            json.dump(settings, file)
        super().start()


def runs(pixels):
    """(colour, start, length) of each run of one colour in a row of pixels."""
    found = []
    for index in range(0, len(pixels), 3):
        colour = pixels[index:index + 3]
        if found and found[-1][0] == colour:
            found[-1][2] += 1
        else:
            found.append([colour, index // 3, 1])
    return found


def cell_row_runs(pixels):
    """The runs of a pixel row through the middle of a row of cells: the
    border, 8 cells of white or green with 7 silver lines between them, the
    border. (start of the first cell, cell runs, line runs) or None."""
    found = runs(pixels)
    for at in range(len(found) - 16):
        window = found[at:at + 17]
        if window[0][0] != BLACK or window[16][0] != BLACK:
            continue
        cells, lines = window[1:16:2], window[2:16:2]
        if (all(colour in (WHITE, GREEN) for colour, _, _ in cells)
                and all(colour == SILVER for colour, _, _ in lines)):
            return cells[0][1], [length for _, _, length in cells], [l for _, _, l in lines]
    return None


class GridSeen:
    """Where the grid lies on the screen and the device pixels of its cells
    and lines, measured in both directions; problems lists what is uneven."""

    def __init__(self, shot):
        self.shot = shot
        self.problems = []
        self.left = self.top = None
        rows = {}
        for y in range(shot.height):
            start = y * shot.width * 3
            if shot.rgb.find(SILVER, start, start + shot.width * 3) < 0:
                continue
            seen = cell_row_runs(shot.rgb[start:start + shot.width * 3])
            if seen is not None:
                rows[y] = seen
        if not rows:
            self.problems.append("no row of the screen crosses 8 cells with 7 lines between")
            return
        # The pixel rows through cells form 14 bands of equal height with
        # equal gaps of silver between them.
        ys = sorted(rows)
        bands = [[ys[0], ys[0]]]
        for y in ys[1:]:
            if y == bands[-1][1] + 1:
                bands[-1][1] = y
            else:
                bands.append([y, y])
        self.left = rows[ys[0]][0]
        self.top = ys[0]
        cell_widths = sorted({width for _, widths, _ in rows.values() for width in widths})
        line_widths = sorted({width for _, _, widths in rows.values() for width in widths})
        starts = sorted({start for start, _, _ in rows.values()})
        heights = sorted({last - first + 1 for first, last in bands})
        gaps = sorted({later[0] - earlier[1] - 1 for earlier, later in zip(bands, bands[1:])})
        if len(bands) != ROWS:
            self.problems.append(f"{len(bands)} bands of cell rows, expected {ROWS}: "
                                 f"{[tuple(band) for band in bands]}")
        if len(starts) != 1:
            self.problems.append(f"the grid's rows start at different x: {starts}")
        if len(cell_widths) != 1:
            self.problems.append(f"cells of different widths: {cell_widths} pixels")
        if len(line_widths) != 1:
            self.problems.append(f"vertical lines of different widths: {line_widths} pixels")
        if len(heights) != 1:
            self.problems.append(f"cells of different heights: {heights} pixels")
        if len(gaps) != 1:
            self.problems.append(f"horizontal lines of different widths: {gaps} pixels")
        if self.problems:
            return
        self.cell, self.line = cell_widths[0], line_widths[0]
        if heights[0] != self.cell or gaps[0] != self.line:
            self.problems.append(f"cells {self.cell} wide and {heights[0]} high, vertical lines "
                                 f"{self.line} wide and horizontal ones {gaps[0]}")
            return
        pitch = self.cell + self.line
        # Every pixel of each horizontal line between two bands is silver.
        width = COLUMNS * pitch - self.line
        for first, last in bands[:-1]:
            for y in range(last + 1, last + 1 + self.line):
                row = shot.rgb[(y * shot.width + self.left) * 3:(y * shot.width + self.left + width) * 3]
                if row != SILVER * width:
                    self.problems.append(f"the horizontal line at screen y {y} is not all silver")
                    return

    def cell_centre(self, column, row):
        pitch = self.cell + self.line
        return (self.left + column * pitch + self.cell // 2,
                self.top + row * pitch + self.cell // 2)

    def glyph_problems(self, rows):
        pitch = self.cell + self.line
        problems = []
        for row in range(ROWS):
            for column in range(COLUMNS):
                expected = GREEN if cell_set(rows, column, row) else WHITE
                x0, y0 = self.left + column * pitch, self.top + row * pitch
                colours = {self.shot.pixel(x, y) for y in range(y0, y0 + self.cell)
                           for x in range(x0, x0 + self.cell)}
                if colours != {tuple(expected)}:
                    problems.append(f"cell ({column}, {row}) at screen ({x0}, {y0}) shows "
                                    f"{sorted(colours)}, expected only {tuple(expected)}")
        return problems


def preview_problems(shot, grid, scale, zoom, rows):
    """The preview's blocks: each pixel of the glyph one square of
    floor(zoom * scale) screen pixels, black where set and white where not."""
    block = max(1, math.floor(zoom * scale + 1e-6))
    outer = (grid.left - grid.line, grid.top - grid.line)  # the border is as wide as a line
    x, y, width, height = (round(value * scale) for value in PREVIEW_AREA)
    xs, ys = [], []
    for py in range(outer[1] + y, outer[1] + y + height):
        for px in range(outer[0] + x, outer[0] + x + width):
            if shot.pixel(px, py) in ((0, 0, 0), (255, 255, 255)):
                xs.append(px)
                ys.append(py)
    if not xs:
        return [f"no black or white preview pixels near screen {outer[0] + x}, {outer[1] + y}"]
    left, top = min(xs), min(ys)
    size = (max(xs) - left + 1, max(ys) - top + 1)
    if size != (COLUMNS * block, ROWS * block):
        return [f"the preview at zoom {zoom} covers {size[0]}x{size[1]} screen pixels from "
                f"({left}, {top}), expected {COLUMNS}x{ROWS} blocks of {block}"]
    problems = []
    for row in range(ROWS):
        for column in range(COLUMNS):
            expected = (0, 0, 0) if cell_set(rows, column, row) else (255, 255, 255)
            x0, y0 = left + column * block, top + row * block
            colours = {shot.pixel(px, py) for py in range(y0, y0 + block)
                       for px in range(x0, x0 + block)}
            if colours != {expected}:
                problems.append(f"preview pixel ({column}, {row}) at zoom {zoom}: the "
                                f"{block}x{block} block at ({x0}, {y0}) shows {sorted(colours)}")
    return problems


def expect(desktop, scale, what, check, timeout=10):
    """Waits until check(shot) lists no problem; the last GridSeen."""
    last = []

    def probe():
        grid = GridSeen(desktop.screenshot())
        problems = grid.problems or check(grid)
        last[:] = problems
        return grid if not problems else None

    return wait_until(probe, timeout, f"{what} at scale {scale:g}",
                      lambda: "\n  " + "\n  ".join(last[:8]))


def run_at_scale(desktop, program, workdir, scale):
    compositor = ScaledKWin(desktop, scale)
    editor = None
    compositor.start()
    log_path = os.path.join(workdir, f"pixorante-{scale:g}.log")
    try:
        with open(log_path, "wb") as log:
            editor = subprocess.Popen([program], env=compositor.env(), stdin=subprocess.DEVNULL,
                                      stdout=log, stderr=log, preexec_fn=_die_with_parent)
        cell = math.floor(8 * scale + 1e-6)
        line = max(1, math.floor(scale + 1e-6))

        def sizes(grid):
            if editor.poll() is not None:
                raise E2EFailure(f"the program ended with status {editor.returncode}")
            if (grid.cell, grid.line) != (cell, line):
                return [f"cells {grid.cell} and lines {grid.line} pixels wide, expected "
                        f"{cell} and {line}: floor(8 x {scale:g}) and floor({scale:g})"]
            return []

        # Tab takes the keyboard to the buttons: the grid's focus frame goes.
        # The compositor draws the pointer into its picture: it waits on the list.
        first = wait_until(lambda: (lambda g: g if g.left is not None else None)(
            GridSeen(desktop.screenshot())) or editor.poll() is not None, 20,
            "the editor's grid on the screen")
        if editor.poll() is not None:
            raise E2EFailure(f"the program ended with status {editor.returncode}")
        desktop.move(*on_the_list(first, scale))
        desktop.key("Tab")
        grid = expect(desktop, scale, "an even empty grid",
                      lambda g: sizes(g) or g.glyph_problems(EMPTY))
        print(f"  scale {scale:g}: cells {grid.cell} x {grid.cell}, lines {grid.line} "
              f"(screen pixels), grid at ({grid.left}, {grid.top})")
        grid = expect(desktop, scale, "the preview's blocks at zoom 1",
                      lambda g: sizes(g) or preview_problems(g.shot, g, scale, 1, EMPTY))

        # The letter F, stroke by stroke through the cells' centres.
        for path in ([(column, 2) for column in range(7)],
                     [(0, row) for row in range(3, 10)] + [(1, row) for row in range(9, 2, -1)],
                     [(column, 5) for column in range(2, 6)]):
            desktop.drag([grid.cell_centre(*cell_of) for cell_of in path])
        desktop.move(*on_the_list(grid, scale))
        desktop.key("Tab")
        grid = expect(desktop, scale, "an even grid showing the letter F",
                      lambda g: sizes(g) or g.glyph_problems(LETTER_F))
        grid = expect(desktop, scale, "the preview of F in blocks at zoom 1",
                      lambda g: sizes(g) or preview_problems(g.shot, g, scale, 1, LETTER_F))

        # A double click doubles the preview.
        preview = preview_at(grid, scale)
        desktop.click(*preview, repeat=2)
        desktop.move(*on_the_list(grid, scale))
        grid = expect(desktop, scale, "the preview of F in blocks at zoom 2",
                      lambda g: sizes(g) or g.glyph_problems(LETTER_F)
                      or preview_problems(g.shot, g, scale, 2, LETTER_F))
        grid.shot.save_png(os.path.join(workdir, f"scale-{scale:g}.png"))
        print(f"  scale {scale:g}: the letter F on an even grid, preview blocks of "
              f"{math.floor(scale + 1e-6)} and {math.floor(2 * scale + 1e-6)} pixels")
    except E2EFailure:
        picture = os.path.join(workdir, f"failure-{scale:g}.png")
        desktop.screenshot().save_png(picture)
        print(f"  screen: {picture}\n  {compositor.name} log: {compositor.log_path}\n"
              f"  program log: {log_path}")
        raise
    finally:
        stop_process(editor)
        compositor.stop()


def on_the_list(grid, scale):
    """A screen point in the result list's empty middle, off the grid and the preview."""
    return grid.left + round(313 * scale), grid.top + round(150 * scale)


def preview_at(grid, scale):
    """A screen point on the preview at zoom 1: logical (74, 190) in the
    window is (58, 142) from the grid's outer corner."""
    return (grid.left - grid.line + round(61 * scale), grid.top - grid.line + round(148 * scale))


@runner.skip_when
def qt_draws_fractional_scales(args):
    if not args.qt_version:
        runner.parser.error("--qt-version is required")
    version = tuple(int(part) for part in args.qt_version.split(".")[:2])
    if version < (6, 5):
        return (f"Qt {args.qt_version} draws only at whole scales on Wayland; fractional "
                f"scales (wp_fractional_scale_v1) need Qt 6.5 or later")
    return None


class Desktop:
    def __init__(self, args):
        self.program = os.path.abspath(args.program)
        self.workdir = os.path.abspath(args.workdir)
        self.x = XDesktop(self.workdir, screen="1280x800x24")


@runner.setup
def x_desktop(args):
    desktop = Desktop(args)
    shutil.rmtree(desktop.workdir, ignore_errors=True)
    os.makedirs(desktop.workdir)
    try:
        desktop.x.start()
        yield desktop
    finally:
        desktop.x.stop()


for each_scale in SCALES:
    runner.add(f"scale_{each_scale:g}", lambda desktop, scale=each_scale:
               run_at_scale(desktop.x, desktop.program, desktop.workdir, scale))


if __name__ == "__main__":
    sys.exit(runner.main())
