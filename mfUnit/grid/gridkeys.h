#pragma once

#include <QPoint>
#include <QtCore/qnamespace.h>

namespace GridKeys {

// What a key press on the grid does. Keys of the grid move the current cell
// (to the same cell for those that do nothing), Alt+arrow keys shift the glyph
// one cell that way, Shift+F10 opens the grid's menu, plain F10 goes to the
// window, and any other key types its text, if it has one.
enum class Action { MoveCurrentCell, OpenMenu, PassOn, TypeText, ShiftGlyph };
struct Outcome
{
    Action action = Action::PassOn;
    QPoint cell; // the current cell afterwards
    // ShiftGlyph: one cell left (-1, 0), right, up (0, -1) or down. The
    // initializer spares the outcomes without a step GCC's
    // -Wmissing-field-initializers.
    QPoint step{}; // NOLINT(readability-redundant-member-init)
};
Outcome OutcomeOfKey(QPoint current, int key, Qt::KeyboardModifiers modifiers);

} // namespace GridKeys
