#!/usr/bin/env python3
"""End-to-end suite: the built program on its own Xvfb with Openbox, driven
only by real X pointer and key events, checked by what the screen shows and
the files it writes.

    pixorante_e2e.py --program BUILD/mfUnit/pixorante --workdir DIR [--only NAME ...]
    pixorante_e2e.py --program BUILD/mfUnit/pixorante --workdir DIR --screenshot OUT.png

The second form writes a picture of the window, framed by the window
manager, with a drawn letter and a few lines in the list, for the README.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktopportal import DesktopPortal, portal_program
from editorwindow import (CLIENT_SIZE, EMPTY, LETTER_F, QUESTION_TITLE, ClientPoint,
                          EditorWindow, expect_file, glyph_from_art, glyph_record)
from scenariorunner import PACKAGES_HINT, Runner, end_on_signals
from waylanddesktop import NestedKWin, NestedWeston, WaylandEditorWindow
from xdesktop import DESKTOP_TOOLS, E2EFailure, XDesktop, wait_until

# Every scenario runs in the X desktop; a Wayland one also needs its compositor.
X_TOOLS = DESKTOP_TOOLS + ("xclip",)
runner = Runner(__doc__, needs=X_TOOLS, group_option="--desktop")


def scenario(function=None, *, compositor=None):
    """Registers a scenario; a Wayland one names its compositor's program."""
    return runner.scenario(function, group=compositor or "openbox",
                           needs=(compositor,) if compositor else ())


def shifted_up(rows):
    return rows[1:] + [0]


def shifted_down(rows):
    return [0] + rows[:-1]


def shifted_left(rows):
    return [(value << 1) & 0xFF for value in rows]


def shifted_right(rows):
    return [value >> 1 for value in rows]


def with_cell(rows, column, row):
    rows = list(rows)
    rows[row] |= 0x80 >> column
    return rows


class Suite:
    def __init__(self, desktop, program, workdir):
        self.desktop = desktop
        self.program = program
        self.workdir = workdir
        # The paths typed into the save dialog: short and plain.
        self.files = os.path.join(desktop.private, "files")
        os.makedirs(self.files)
        self.editors = []
        self.compositors = []
        self.portals = []

    def start_editor(self, name, **env):
        """Starts the editor, with env added to the desktop's environment."""
        editor = EditorWindow(self.desktop, self.program, self.workdir, name)
        self.editors.append(editor)
        editor.start(**env)
        return editor

    def stop_editors(self):
        for editor in self.editors:
            editor.stop()
        self.editors.clear()
        for compositor in self.compositors:
            compositor.stop()
        self.compositors.clear()
        for portal in self.portals:
            portal.stop()
        self.portals.clear()

    def scenario_ended(self):
        self.stop_editors()

    def failure_details(self, name):
        """A screenshot with the program's windows, and their output."""
        folder = os.path.join(self.workdir, "failures")
        os.makedirs(folder, exist_ok=True)
        picture = os.path.join(folder, f"{name}.png")
        try:
            shot = self.desktop.screenshot()
            for editor in self.editors:
                shot = editor.picture_with_windows(shot)
            shot.save_png(picture)
        except Exception as shot_error:
            picture = f"(no screenshot: {shot_error})"
        yield f"screen: {picture}"
        for editor in self.editors:
            output = editor.output().strip()
            if output:
                yield f"program output: {output}"
        for portal in self.portals:
            yield from portal.failure_details()

    def path(self, name):
        return os.path.join(self.files, name)

    def save_as(self, editor, path, overwrite_question=False):
        editor.save_as(path, overwrite_question)

    def expect_file(self, path, expected, timeout=5):
        expect_file(path, expected, timeout)


# The window as it starts.

@scenario
def start_shows_empty_glyph_and_closes_at_once(suite):
    editor = suite.start_editor("start")
    editor.expect_glyph(EMPTY, what="the empty glyph at start")
    editor.close_from_desktop()
    editor.wait_exit()


@scenario
def frame_opens_centred_on_the_screen(suite):
    editor = suite.start_editor("centred")
    width, height = map(int, suite.desktop.screen.split("x")[:2])

    def frame_geometry():
        return suite.desktop.window_info(suite.desktop.frame_of(editor.window))["geometry"]

    def centred():
        g = frame_geometry()
        left, top = max(0, (width - g.width) // 2), max(0, (height - g.height) // 2)
        return abs(g.x - left) <= 1 and abs(g.y - top) <= 1

    wait_until(centred, 5, f"the window's frame centred on the {width}x{height} screen",
               lambda: f"frame {frame_geometry()}")


# Drawing and what the grid and the preview show.

@scenario
def strokes_draw_a_letter(suite):
    editor = suite.start_editor("strokes")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F, what="the letter F drawn with strokes")

    editor.click("sbErase")
    editor.click_cell(6, 2)
    erased = list(LETTER_F)
    erased[2] = 0xFC
    editor.expect_glyph(erased, what="F with cell (6, 2) erased by a click")

    editor.click("sbPaint")
    editor.click_cell(6, 2)
    editor.expect_glyph(LETTER_F, what="F with cell (6, 2) set again by the pencil")


@scenario
def stroke_leaves_the_grid_and_comes_back(suite):
    editor = suite.start_editor("stroke-outside")

    def right_of_grid(row):  # beyond bmRight, on the bare panel
        return ClientPoint(100, editor.cell_centre(0, row)[1])

    editor.stroke([(4, 11), (5, 11), (6, 11), (7, 11), right_of_grid(11), right_of_grid(12),
                   (7, 12), (6, 12), right_of_grid(13)])
    expected = list(EMPTY)
    expected[11] = 0x0F
    expected[12] = 0x03
    editor.move_away()
    # While the pointer was outside, the current cell stepped toward it with
    # its focus frame; the frame may be on any cell of that corner.
    corner = {(column, row) for column in (6, 7) for row in (11, 12, 13)}
    shot = editor.expect_glyph(expected, ring_cells=corner,
                               what="cells set by a stroke that left the grid and came back")
    # Moving over the grid with no button held changes nothing.
    for column, row in [(0, 0), (3, 5), (7, 13), (2, 12)]:
        editor.desktop.move(*editor.screen_point(*editor.cell_centre(column, row)))
    editor.move_away()
    after = editor.client_shot()
    if after.rgb != shot.rgb:
        raise E2EFailure("moving the pointer over the grid with no button held changed "
                         "the window's picture")


@scenario
def right_button_stroke_paints_and_opens_no_menu_outside(suite):
    editor = suite.start_editor("right-stroke")
    below_grid = ClientPoint(editor.cell_centre(5, 0)[0], 200)  # on the label "Просмотр:"
    editor.stroke([(1, 12), (2, 12), (3, 12), (4, 12), (5, 12), below_grid], button=3)
    editor.move_away()
    expected = list(EMPTY)
    expected[12] = 0x7C
    editor.expect_glyph(expected, what="cells set by a right-button stroke")
    if editor.popups():
        raise E2EFailure("a right-button stroke released off the grid opened a popup: "
                         + editor.describe_windows())
    # The right button left the current cell at (0, 0), where a space acts.
    editor.keys("space")
    editor.expect_glyph(with_cell(expected, 0, 0), what="a space after the right-button stroke")


@scenario
def stroke_ends_when_the_close_question_takes_the_release(suite):
    editor = suite.start_editor("stroke-close-question")
    editor.click("btnAdd")  # unsaved: closing asks
    editor.press_cell(3, 6)
    editor.close_from_desktop()
    editor.wait_dialog(QUESTION_TITLE)
    # The question box has the pointer: the grid never sees this release.
    editor.release()
    editor.keys("Escape")
    editor.wait_no_dialog()
    for column, row in [(0, 8), (3, 8), (7, 8), (7, 6), (3, 6), (0, 6), (5, 12)]:
        editor.desktop.move(*editor.screen_point(*editor.cell_centre(column, row)))
    editor.move_away()
    editor.expect_glyph(with_cell(EMPTY, 3, 6),
                        what="the pressed cell alone after No and a sweep with no button held")


@scenario
def space_key_draws_at_the_current_cell(suite):
    editor = suite.start_editor("space")
    # Right after start the grid has the focus and its current cell is (0, 0).
    steps = [
        (["space"], (0, 0)),
        (["End", "space"], (7, 0)),
        (["Next", "space"], (7, 13)),
        (["Home", "space"], (0, 13)),
    ]
    for keys, cell in steps:
        editor.keys(*keys)
        editor.current_cell = cell
    corners = glyph_from_art("#......#", *["........"] * 12, "#......#")
    editor.expect_glyph(corners, what="the four corners set with End, Page Down, Home, space")

    editor.keys("ctrl+Home", "Down", "Down", "Right", "space", *["Right", "space"] * 5)
    editor.keys("Left", "Left", "Left", *["Down", "space"] * 7)
    # Other characters and keys with no meaning on the grid change nothing.
    editor.keys("a", "1", "Return", "F2", "Escape")
    # The arrows stop at the edges instead of wrapping.
    editor.keys("ctrl+End", "Up", "space", "Right", "Down", "Down", "Down", "Left", "space")
    editor.current_cell = (6, 13)
    expected = glyph_from_art(
        "#......#", "........", ".######.", "...#....", "...#....", "...#....", "...#....",
        "...#....", "...#....", "...#....", "........", "........", ".......#", "#.....##")
    editor.expect_glyph(expected, what="the letter T and the corners drawn with the keyboard")


@scenario
def shift_buttons_move_the_glyph(suite):
    editor = suite.start_editor("shifts")
    editor.draw_letter_f()
    rows = LETTER_F
    editor.expect_glyph(rows, what="F before shifting")
    for button, shift in [("bmUp", shifted_up), ("bmDown", shifted_down),
                          ("bmLeft", shifted_left), ("bmRight", shifted_right),
                          ("bmUp", shifted_up), ("bmUp", shifted_up), ("bmUp", shifted_up),
                          ("bmRight", shifted_right)]:
        editor.click(button)
        rows = shift(rows)
        editor.expect_glyph(rows, what=f"the glyph after {button}")


@scenario
def clear_canvas_from_the_grid_menu(suite):
    editor = suite.start_editor("clear-canvas")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F, what="F before the menu")
    # A right click paints the cell under it, then opens the menu; Escape
    # closes the menu and changes nothing.
    editor.click_cell(6, 10, button=3)
    menu = editor.wait_menu()
    editor.desktop.key("Escape")
    editor.wait_menu_closed(menu)
    editor.expect_glyph(with_cell(LETTER_F, 6, 10),
                        what="F and cell (6, 10) set by the right click")
    editor.click_cell(3, 12, button=3)
    editor.choose_menu_item(0)  # "Очистить полотно", the last item
    editor.expect_glyph(EMPTY, what='the glyph after "Очистить полотно"')
    # The tool is still the pencil.
    editor.click_cell(2, 2)
    editor.expect_glyph(with_cell(EMPTY, 2, 2), what="a pencil click after clearing")


@scenario
def preview_doubles_on_double_click(suite):
    editor = suite.start_editor("preview")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F, what="F before enlarging the preview")
    editor.click("ImagePreview", repeat=2)
    editor.move_away()
    editor.expect_glyph(LETTER_F, preview_scale=2, what="F with the preview enlarged to 16x28")
    editor.click("ImagePreview", repeat=2)
    editor.move_away()
    shot = editor.expect_glyph(LETTER_F, what="F with the preview back at 8x14")
    editor.expect_preview_area_bare(shot)


# The result list, saving and the questions.

@scenario
def save_to_a_new_file_and_over_an_existing_one(suite):
    editor = suite.start_editor("save")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F)
    records = [LETTER_F]
    editor.click("btnAdd")
    editor.click("bmRight")
    records.append(shifted_right(LETTER_F))
    editor.click("btnAdd")
    records.append(shifted_right(LETTER_F))
    editor.click("btnAdd")
    editor.expect_glyph(records[-1], what="the glyph after adding it")

    new_file = suite.path("font")
    suite.save_as(editor, new_file)
    suite.expect_file(new_file, b"".join(map(glyph_record, records)))

    editor.click("bmDown")
    records.append(shifted_down(records[-1]))
    editor.click("btnAdd")
    existing = suite.path("existing.h")
    with open(existing, "wb") as file:
        file.write(b"an older and longer file, all of it to be replaced\n" * 40)
    suite.save_as(editor, existing, overwrite_question=True)
    suite.expect_file(existing, b"".join(map(glyph_record, records)))
    suite.expect_file(new_file, b"".join(map(glyph_record, records[:3])))

    # Saved: closing asks nothing.
    editor.close_from_desktop()
    editor.wait_exit()


@scenario
def saves_leave_an_empty_home_empty(suite):
    """The program keeps no settings and writes only the files the user
    names: with a home of its own, empty, and no XDG folder named, two saves
    through the dialog (the second opens with the first one's state) leave
    that home empty. Qt's dialog would keep its folders in
    ~/.config/QtProject.conf."""
    home = tempfile.mkdtemp(prefix="empty-home-", dir=suite.desktop.private)
    editor = suite.start_editor("empty-home", HOME=home)
    editor.keys("space")
    glyph = with_cell(EMPTY, 0, 0)
    editor.click("btnAdd")
    first = suite.path("empty-home-first.txt")
    suite.save_as(editor, first)
    suite.expect_file(first, glyph_record(glyph))
    editor.click("btnAdd")
    second = suite.path("empty-home-second.txt")
    suite.save_as(editor, second)
    suite.expect_file(second, glyph_record(glyph) * 2)
    editor.close_from_desktop()
    editor.wait_exit()
    left = sorted(os.path.relpath(os.path.join(folder, name), home)
                  for folder, folders, files in os.walk(home) for name in folders + files)
    if left:
        raise E2EFailure(f"the program left {left} in its empty home {home}")


@scenario
def save_over_a_file_with_a_255_byte_name(suite):
    """255 bytes is the longest name a folder holds: the save's temporary file
    beside it must still fit, and nothing else may be left in the folder."""
    editor = suite.start_editor("longest-name")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F)
    editor.click("btnAdd")
    editor.click("bmUp")
    editor.click("btnAdd")
    expected = glyph_record(LETTER_F) + glyph_record(shifted_up(LETTER_F))

    folder = suite.path("longest-name")
    os.makedirs(folder)
    name = "f" * 251 + ".txt"
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(b"an older and longer file, all of it to be replaced\n" * 40)
    suite.save_as(editor, path, overwrite_question=True)
    suite.expect_file(path, expected)
    if os.listdir(folder) != [name]:
        raise E2EFailure(f"the folder holds {sorted(os.listdir(folder))!r}, not only the file")

    # Saved: closing asks nothing.
    editor.close_from_desktop()
    editor.wait_exit()


@scenario
def close_asks_while_the_list_is_unsaved(suite):
    editor = suite.start_editor("close-question")
    editor.keys("space")
    glyph = with_cell(EMPTY, 0, 0)
    editor.click("btnAdd")
    editor.click("btnExit")
    editor.answer_question("n")
    # No keeps the window and the text.
    kept = suite.path("after-no.txt")
    suite.save_as(editor, kept)
    suite.expect_file(kept, glyph_record(glyph))
    # Unsaved again: the desktop's close asks; Enter answers Yes, the default.
    editor.click("btnAdd")
    editor.close_from_desktop()
    editor.answer_question("Return")
    editor.wait_exit()


@scenario
def pasted_unix_text_and_one_long_line_keep_the_window_answering(suite):
    """A megabyte of text with LF breaks, and a megabyte in one line, pasted
    from another program: the window answers at once, also after a change of
    its width, and the save writes every byte as pasted, lone LFs included."""
    editor = suite.start_editor("large-paste")
    hex_dump = b"".join(b"%07o 6548 6c6c 206f 6f77 6c72 0a64 6548 6c6c 206f 6f77 6c72 0a64\n"
                        % (16 * line) for line in range(15400))
    one_line = b"x" * (1024 * 1024)
    pasted = b""
    for text in (hex_dump, one_line):
        source = suite.path("clipboard.txt")
        with open(source, "wb") as file:
            file.write(text)
        # xclip stays in the foreground and serves the clipboard until killed.
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i", source],
                                 env=suite.desktop.env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: suite.desktop.run(["xclip", "-o", "-selection", "clipboard"],
                                                 check=False, timeout=60)[:16] == text[:16].decode(),
                       20, "xclip to own the clipboard")
            editor.click("MemoResult")
            editor.keys("ctrl+End", "ctrl+v")
            pasted += text
            # The close question is the window's answer: it shows only once the
            # paste has been handled and the window takes events again.
            began = time.monotonic()
            editor.click("btnExit")
            editor.answer_question("n")
            print(f"  {len(text)} bytes pasted: the window answered after "
                  f"{time.monotonic() - began:.2f} s")
        finally:
            owner.kill()
            owner.wait()
    suite.desktop.xdotool("windowsize", editor.window, 900, 370)

    def resized():
        geometry = suite.desktop.window_info(editor.window)["geometry"]
        return geometry if geometry.width == 900 else None

    geometry = wait_until(resized, 10, "the window to take the new width")
    editor.origin = (geometry.x, geometry.y)
    began = time.monotonic()
    editor.click("btnExit")
    editor.answer_question("n")
    print(f"  width changed: the window answered after {time.monotonic() - began:.2f} s")

    saved = suite.path("pasted.txt")
    suite.save_as(editor, saved)
    suite.expect_file(saved, pasted, timeout=20)
    editor.close_from_desktop()
    editor.wait_exit()


@scenario
def clear_all_asks_and_empties_the_list(suite):
    editor = suite.start_editor("clear-all")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F)
    editor.click("btnAdd")
    editor.click("btnAdd")
    editor.click("btnClearAll")
    editor.answer_question("n")
    kept = suite.path("kept.txt")
    suite.save_as(editor, kept)
    suite.expect_file(kept, glyph_record(LETTER_F) * 2)

    # Asked also for a saved list; Yes empties it and marks it saved.
    editor.click("btnClearAll")
    editor.answer_question("y")
    emptied = suite.path("emptied.txt")
    suite.save_as(editor, emptied)
    suite.expect_file(emptied, b"")
    editor.expect_glyph(LETTER_F, what='the glyph after "Очистить все"')
    editor.close_from_desktop()
    editor.wait_exit()


# Wayland: weston and KWin in the X desktop, worked by the same X input.

def wayland_draws_saves_maximizes_restores_and_closes(suite, compositor):
    suite.compositors.append(compositor)
    compositor.start()
    editor = WaylandEditorWindow(compositor, suite.program, suite.workdir, compositor.name)
    suite.editors.append(editor)
    editor.start()
    editor.draw_letter_f()
    # The compositor draws the pointer into its picture.
    editor.move_away()
    editor.expect_glyph(LETTER_F, what=f"the letter F drawn on {compositor.name}")
    editor.click("btnAdd")
    # Compared after the drags below: the status line and what lies below the
    # window (the list's caret blinks), which saving does not change. Taken
    # before the save dialog ever opens, so that the dialog cannot be in it;
    # a compositor may still be fading the dialog out when saving is done.
    width, height = CLIENT_SIZE
    area = (editor.origin[0] - 20, editor.origin[1] + height - 20, width + 40, 140)
    editor.move_away()
    before = editor.desktop.screenshot().crop(*area)
    # A bare name, into the empty folder the dialog opens in.
    suite.save_as(editor, "saved.txt")
    suite.expect_file(os.path.join(editor.folder, "saved.txt"), glyph_record(LETTER_F))
    editor.move_away()
    wait_until(lambda: editor.desktop.screenshot().crop(*area).rgb == before.rgb, 5,
               "the save dialog gone from below the window",
               lambda: "the status line and what lies below the window still differ from "
                       "before the save dialog opened")

    # The bottom edge dragged down and up leaves the window as it was: its
    # height is fixed in the normal state.
    edge = (editor.origin[0] + width // 2, editor.origin[1] + height + compositor.bottom_edge)
    for distance in (80, -60):
        editor.desktop.drag([edge, (edge[0], edge[1] + distance // 2),
                             (edge[0], edge[1] + distance)])
        editor.move_away()
        wait_until(lambda: editor.desktop.screenshot().crop(*area).rgb == before.rgb, 5,
                   f"the window as it was before its bottom edge was dragged by {distance}",
                   lambda: "the status line and what lies below the window differ from "
                           "before the drag")

    # Maximize takes the compositor's whole width (xdg-shell gives a
    # maximized window the compositor's size) and restore gives the window
    # back its own size, still connected.
    normal = editor.origin
    editor.desktop.click(*editor.title_button("maximize", width))
    maximized = editor.wait_moved()
    editor.expect_configured_size("maximized by its title bar")
    editor.move_away()
    editor.expect_glyph(LETTER_F, what="the glyph in the maximized window")
    editor.desktop.click(*editor.title_button("maximize", compositor.size[0]))
    editor.wait_moved()
    editor.move_away()
    if editor.origin[0] <= maximized[0]:
        raise E2EFailure(f"restored at {editor.origin}, maximized at {maximized}, "
                         f"first at {normal}")
    editor.expect_glyph(LETTER_F, what="the glyph after restoring")

    # The compositor's own keys for maximize and full screen, each pressed
    # twice: there and back, still connected, and in the state at the size
    # the compositor gave.
    for what, keys in compositor.window_state_keys:
        for step in ("on", "off"):
            editor.desktop.key(keys)
            editor.wait_moved()
            if step == "on":
                editor.expect_configured_size(f"{what} by {keys}")
            editor.move_away()
            editor.expect_glyph(LETTER_F, what=f"the glyph after {keys} ({what} {step})")
    if editor.origin != normal:
        raise E2EFailure(f"back at {editor.origin} after the compositor's keys, first at "
                         f"{normal}")

    # Unsaved again: the title bar's close asks, Enter answers Yes.
    editor.click("btnAdd")
    editor.desktop.click(*editor.title_button("close", width))
    editor.wait_dialog()
    editor.keys("Return")
    editor.wait_exit()


@scenario(compositor="weston")
def weston_draws_saves_maximizes_restores_and_closes(suite):
    wayland_draws_saves_maximizes_restores_and_closes(suite, NestedWeston(suite.desktop))


@scenario(compositor="kwin_wayland")
def kwin_draws_saves_maximizes_restores_and_closes(suite):
    wayland_draws_saves_maximizes_restores_and_closes(suite, NestedKWin(suite.desktop))


# The log-off inhibitor through the real desktop portal, whose Inhibit
# backend records what it is asked.

PORTAL_NEEDS = ("dbus-daemon", "dbus-send", portal_program())


@runner.scenario(group="weston", needs=("weston",) + PORTAL_NEEDS)
def weston_portal_holds_the_inhibitor_while_the_list_is_unsaved(suite):
    portal = DesktopPortal(suite.workdir, suite.desktop.env())
    suite.portals.append(portal)
    portal.start()
    compositor = NestedWeston(suite.desktop)
    suite.compositors.append(compositor)
    compositor.start()
    editor = WaylandEditorWindow(compositor, suite.program, suite.workdir, "weston-portal")
    suite.editors.append(editor)
    editor.start(DBUS_SESSION_BUS_ADDRESS=portal.address)

    editor.click("btnAdd")
    portal.wait_calls(["Inhibit"], '"Добавить >>"')
    inhibit = portal.calls()[0]
    # A Wayland window has no name that the portal could take from the program.
    expected = {"window": "", "flags": 1, "reason": "Список символов не сохранён"}
    seen = {"window": inhibit["window"], "flags": inhibit["flags"],
            "reason": inhibit["options"].get("reason")}
    if seen != expected:
        raise E2EFailure(f"the backend's Inhibit came with {seen}, expected {expected}")

    suite.save_as(editor, "saved.txt")
    suite.expect_file(os.path.join(editor.folder, "saved.txt"), glyph_record(EMPTY))
    portal.wait_calls(["Inhibit", "Close 1"], "a save")
    editor.click("btnAdd")
    portal.wait_calls(["Inhibit", "Close 1", "Inhibit"], '"Добавить >>" after the save')
    editor.click("btnClearAll")
    editor.answer_question("y")
    released = ["Inhibit", "Close 1", "Inhibit", "Close 2"]
    portal.wait_calls(released, '"Очистить все" and Yes')

    # Nothing unsaved: the title bar's close ends the program without a
    # question, and nothing more reaches the portal.
    editor.desktop.click(*editor.title_button("close", CLIENT_SIZE[0]))
    editor.wait_exit()
    if portal.described_calls() != released:
        raise E2EFailure(f"after the close the backend was asked {portal.described_calls()}")


# The saved file as C.

@scenario
def saved_file_compiles_as_c(suite):
    editor = suite.start_editor("c-array")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F)
    glyphs = [LETTER_F]
    editor.click("btnAdd")
    editor.click("bmLeft")
    editor.click("bmDown")
    glyphs.append(shifted_down(shifted_left(LETTER_F)))
    editor.click("btnAdd")
    editor.click_cell(0, 0, button=3)
    editor.choose_menu_item(0)
    diagonal = [(i, i) for i in range(8)] + [(7 - i, 8 + i) for i in range(6)]
    editor.stroke(diagonal)
    glyphs.append(glyph_from_art(
        "#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.",
        ".......#", ".......#", "......#.", ".....#..", "....#...", "...#....", "..#....."))
    editor.expect_glyph(glyphs[-1], what="a zigzag drawn with one stroke")
    editor.click("btnAdd")
    glyphs.append(EMPTY)
    editor.click_cell(0, 0, button=3)
    editor.choose_menu_item(0)
    editor.click("btnAdd")
    saved = suite.path("font.inc")
    suite.save_as(editor, saved)
    suite.expect_file(saved, b"".join(map(glyph_record, glyphs)))
    check_compiled_font(suite, saved, glyphs)


def check_compiled_font(suite, saved, glyphs):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        raise E2EFailure("no C compiler (cc or gcc) on the PATH")
    folder = os.path.join(suite.workdir, "c")
    os.makedirs(folder, exist_ok=True)
    with open(saved, "rb") as file:
        text = file.read()
    source = (b"#include <stdio.h>\n\nstatic const unsigned char font[][14] = {\n" + text
              + b"};\n\nint main(void)\n{\n"
              b"    for (size_t i = 0; i < sizeof font / sizeof font[0]; ++i) {\n"
              b"        for (size_t j = 0; j < 14; ++j)\n"
              b"            printf(j ? \" %02X\" : \"%02X\", font[i][j]);\n"
              b"        putchar('\\n');\n    }\n    return 0;\n}\n")
    c_file = os.path.join(folder, "font.c")
    with open(c_file, "wb") as file:
        file.write(source)
    binary = os.path.join(folder, "font")
    build = subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                            "-o", binary, c_file], capture_output=True, timeout=60)
    if build.returncode != 0:
        raise E2EFailure(f"{compiler} rejected the saved file inside a C array ({c_file}):\n"
                         + build.stderr.decode(errors="replace"))
    out = subprocess.run([binary], capture_output=True, timeout=20, check=True).stdout.decode()
    seen = [[int(byte, 16) for byte in line.split()] for line in out.splitlines()]
    if seen != glyphs:
        raise E2EFailure("the compiled array does not hold the drawn glyphs:\n"
                         + "\n".join(f"expected {' '.join(f'{v:02X}' for v in g)}"
                                     for g in glyphs)
                         + "\n" + out)
    for glyph in glyphs:
        print("    " + " ".join(f"{value:02X}" for value in glyph))


def make_readme_screenshot(suite, out_path):
    editor = suite.start_editor("screenshot")
    editor.draw_letter_f()
    editor.expect_glyph(LETTER_F)
    for button in ["btnAdd", "bmRight", "btnAdd", "bmDown", "btnAdd", "bmLeft", "bmUp",
                   "btnAdd"]:
        editor.click(button)
    editor.expect_glyph(LETTER_F)
    editor.desktop.move(2, 2)
    frame = editor.desktop.frame_of(editor.window)
    g = editor.desktop.window_info(frame)["geometry"]
    shot = editor.desktop.screenshot().crop(g.x, g.y, g.width, g.height)
    shot.save_png(out_path)
    print(f"wrote {out_path}: {shot.width}x{shot.height}")


def clean_workdir(workdir):
    # Only the suite's own folders are emptied: the work folder may be one
    # that the caller also uses.
    for own in ("files", "failures", "c"):
        shutil.rmtree(os.path.join(workdir, own), ignore_errors=True)
    os.makedirs(os.path.join(workdir, "files"))


@runner.setup
def x_desktop(args):
    workdir = os.path.abspath(args.workdir)
    clean_workdir(workdir)
    desktop = XDesktop(workdir)
    suite = Suite(desktop, os.path.abspath(args.program), workdir)
    try:
        desktop.start()
        print(f"Xvfb {desktop.display} with Openbox; work folder {workdir}", flush=True)
        yield suite
    finally:
        suite.stop_editors()
        desktop.stop()


def screenshot(args):
    missing = [tool for tool in X_TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"FAIL: {', '.join(missing)} missing; {PACKAGES_HINT}")
        return 1
    workdir = os.path.abspath(args.workdir)
    clean_workdir(workdir)
    desktop = XDesktop(workdir)
    suite = Suite(desktop, os.path.abspath(args.program), workdir)
    end_on_signals()
    try:
        desktop.start()
        make_readme_screenshot(suite, os.path.abspath(args.screenshot))
        return 0
    finally:
        suite.stop_editors()
        desktop.stop()


def main():
    runner.parser.add_argument("--screenshot", help="write the README picture here and stop")
    args = runner.parse_args()
    if args.screenshot and not args.list:
        return screenshot(args)
    return runner.run(args)


if __name__ == "__main__":
    sys.exit(main())
