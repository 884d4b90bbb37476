#!/usr/bin/python3
"""What a screen reader gets of the editor, read over AT-SPI.

The built program runs on a private Xvfb with Openbox and a private D-Bus
session with its own accessibility bus; the script reads the program's
accessible tree the way Orca does (gi.repository.Atspi) and works the window
only with real X key events (xdotool). It checks the roles (the window is the
one frame), the controls' names, the grid as a 14 x 8 table whose focused
cell follows the arrow keys and reports space, and the Alt+arrow shifts.

    pixorante_atspi.py --program BUILD/mfUnit/pixorante --workdir DIR

It runs itself in a D-Bus session of its own (dbus-run-session); it needs at-spi2-core, python3-gi and gir1.2-atspi-2.0 (Debian's own
python3, for which python3-gi is built).
"""

import os
import sys

from a11ysession import TITLE, E2EFailure, Session, a11y_runner, cell_name, wait_until

runner = a11y_runner(__doc__)


class Reader:
    """The program's accessible tree, read afresh at each look."""

    def __init__(self, Atspi, GLib, pid):
        self.Atspi = Atspi
        self.GLib = GLib
        self.pid = pid
        self.focus_events = []
        self._listener = Atspi.EventListener.new(self._on_focus)
        self._listener.register("object:state-changed:focused")

    def _on_focus(self, event):
        if event.detail1 == 1:
            try:
                self.focus_events.append((event.source.get_role(), event.source.get_name()))
            except Exception as error:  # the source may be gone already
                self.focus_events.append((None, f"unreadable: {error}"))

    def pump(self):
        context = self.GLib.MainContext.default()
        while context.iteration(False):
            pass

    def application(self):
        self.pump()
        desktop = self.Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def fresh(self, accessible):
        accessible.clear_cache()
        return accessible

    def walk(self, accessible, depth=0):
        yield depth, accessible
        for index in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(index)
            if child is not None and child.get_role() != self.Atspi.Role.TABLE_CELL:
                yield from self.walk(child, depth + 1)

    def has_state(self, accessible, state):
        return self.fresh(accessible).get_state_set().contains(state)


def check(condition, message):
    if not condition:
        raise E2EFailure(message)


class Suite:
    def __init__(self, session):
        self.session = session
        self.desktop = session.desktop
        self.reader = None
        self.grid = None

    @runner.scenario(ends_run=True)
    def start(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        # Listening before the program starts: Qt asks which events are
        # listened to once, at its start, and may miss a listener that comes
        # while it does.
        self.reader = Reader(Atspi, GLib, None)
        self.session.start_program(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.reader.pid = self.session.editor.process.pid
        self.app = wait_until(self.reader.application, 20,
                              "the program on the accessibility bus")
        self.Atspi = Atspi

    # The checks, in order: later ones build on the state earlier ones left.
    # The first four read the tree; the others work the grid that "table"
    # found, each from where the one before left it.

    @runner.scenario
    def roles(self):
        Role = self.Atspi.Role
        nodes = list(self.reader.walk(self.app))
        frames = [(depth, node.get_name()) for depth, node in nodes if node.get_role() == Role.FRAME]
        check(frames == [(1, TITLE)],
              f"expected the window as the one frame, found frames {frames}")
        window = nodes[1][1]
        panels = [window.get_child_at_index(i) for i in range(window.get_child_count())]
        roles = sorted(panel.get_role_name() for panel in panels)
        check(roles.count("panel") == 2 and "text" in roles,
              f"expected two panels and the list below the window, found {roles}")

    @runner.scenario
    def names(self):
        Role = self.Atspi.Role
        seen = {(node.get_role(), node.get_name()) for _, node in self.reader.walk(self.app)}
        wanted = [(Role.CHECK_BOX, "Карандаш"), (Role.CHECK_BOX, "Ластик"),
                  (Role.PUSH_BUTTON, "Сдвинуть вверх"), (Role.PUSH_BUTTON, "Сдвинуть вниз"),
                  (Role.PUSH_BUTTON, "Сдвинуть влево"), (Role.PUSH_BUTTON, "Сдвинуть вправо"),
                  (Role.TABLE, "Полотно 8x14"), (Role.IMAGE, "Просмотр"),
                  (Role.TEXT, "Список символов"), (Role.PUSH_BUTTON, "Добавить >>")]
        missing = [f"{role.value_nick} {name!r}" for role, name in wanted if (role, name) not in seen]
        check(not missing, f"not found: {', '.join(missing)}")
        unnamed = sorted({node.get_role_name() for _, node in self.reader.walk(self.app)
                          if node.get_role() in (Role.CHECK_BOX, Role.PUSH_BUTTON, Role.TABLE,
                                                 Role.IMAGE, Role.TEXT)
                          and not node.get_name()})
        check(not unnamed, f"controls without a name: {unnamed}")

    @runner.scenario(ends_run=True)
    def table(self):
        Role = self.Atspi.Role
        tables = [node for _, node in self.reader.walk(self.app) if node.get_role() == Role.TABLE]
        check(len(tables) == 1, f"expected one table, found {len(tables)}")
        self.grid = tables[0]
        rows, columns = self.grid.get_n_rows(), self.grid.get_n_columns()
        check((rows, columns) == (14, 8), f"the table is {rows} x {columns}, expected 14 x 8")
        cell = self.grid.get_accessible_at(5, 3)
        check(cell is not None and cell.get_role() == Role.TABLE_CELL,
              "no table cell at row 5, column 3")
        check(cell.get_name() == cell_name(3, 5, False), f"cell (3, 5) is {cell.get_name()!r}")

    def cell(self, column, row):
        return self.reader.fresh(self.grid.get_accessible_at(row, column))

    def focused_cell(self):
        focused = self.Atspi.StateType.FOCUSED
        for row in range(14):
            for column in range(8):
                if self.reader.has_state(self.grid.get_accessible_at(row, column), focused):
                    return column, row
        return None

    def expect_focus_report(self, column, row, is_set, after):
        """The cell is the focused one, says is_set in its name and state, and
        a focus event named it."""
        expected = cell_name(column, row, is_set)
        Atspi = self.Atspi

        def arrived():
            self.reader.pump()
            cell = self.cell(column, row)
            return (self.focused_cell() == (column, row) and cell.get_name() == expected
                    and cell.get_state_set().contains(Atspi.StateType.CHECKED) == is_set)

        wait_until(arrived, 5, f"cell ({column}, {row}) focused and named {expected!r} {after}",
                   lambda: f"focused {self.focused_cell()}, "
                           f"name {self.cell(column, row).get_name()!r}")

    @runner.scenario(ends_run=True)
    def arrow_and_space(self):
        self.expect_focus_report(0, 0, False, "at start")
        self.reader.focus_events.clear()
        self.desktop.key("Right")
        self.expect_focus_report(1, 0, False, "after Right")
        wait_until(lambda: self.reader.pump() or
                   (self.Atspi.Role.TABLE_CELL, cell_name(1, 0, False)) in self.reader.focus_events,
                   5, "a focus event for the cell reached by Right",
                   lambda: f"focus events {self.reader.focus_events}")
        self.desktop.key("space")
        self.expect_focus_report(1, 0, True, "after space")

    @runner.scenario(ends_run=True)
    def shift_keys(self):
        # Cell (1, 0) is set: Alt+Right moves it to (2, 0), Alt+Down to (2, 1).
        self.desktop.key("alt+Right")
        checked = self.Atspi.StateType.CHECKED
        wait_until(lambda: self.reader.has_state(self.grid.get_accessible_at(0, 2), checked)
                   and not self.reader.has_state(self.grid.get_accessible_at(0, 1), checked),
                   5, "Alt+Right to move the set cell from (1, 0) to (2, 0)")
        self.desktop.key("alt+Down")
        wait_until(lambda: self.reader.has_state(self.grid.get_accessible_at(1, 2), checked)
                   and not self.reader.has_state(self.grid.get_accessible_at(0, 2), checked),
                   5, "Alt+Down to move the set cell from (2, 0) to (2, 1)")
        check(self.focused_cell() == (1, 0),
              f"the shifts moved the current cell to {self.focused_cell()}")

    @runner.scenario
    def tab_reaches_the_buttons(self):
        Role = self.Atspi.Role
        self.reader.focus_events.clear()
        self.desktop.key("Tab")
        wait_until(lambda: self.reader.pump() or
                   (Role.PUSH_BUTTON, "Добавить >>") in self.reader.focus_events,
                   5, 'a focus event for "Добавить >>" after Tab',
                   lambda: f"focus events {self.reader.focus_events}")


@runner.setup
def private_session(args):
    session = Session(os.path.abspath(args.program), os.path.abspath(args.workdir))
    try:
        session.start()
        yield Suite(session)
    finally:
        session.stop()


if __name__ == "__main__":
    sys.exit(runner.main())
