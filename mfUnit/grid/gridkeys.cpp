/*
 * Decides what a key press on the grid means without carrying it out: the result names an action,
 * the current cell afterwards and, for a glyph shift, the direction. Alt+arrow keys are settled
 * first; the remaining keys adjust a target cell that is clamped to the grid at the end.
 */
#include "gridkeys.h"

#include "gridgeometry.h"

namespace GridKeys {

using GridGeometry::Columns;
using GridGeometry::Rows;

Outcome OutcomeOfKey(QPoint current, int key, Qt::KeyboardModifiers modifiers)
{
    // A page is one less than the side, so it reaches the edge from any cell of the grid: with 8
    // columns, Ctrl+Left in column 3 gives -4, clamped to 0.
    constexpr int ColumnPage = Columns - 1;
    constexpr int RowPage = Rows - 1;
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    // Ctrl+Alt+arrow keys belong to the desktop (switching workspaces).
    if (modifiers.testFlag(Qt::AltModifier) && !control) {
        switch (key) {
        case Qt::Key_Left:
            return {Action::ShiftGlyph, current, QPoint(-1, 0)};
        case Qt::Key_Right:
            return {Action::ShiftGlyph, current, QPoint(1, 0)};
        case Qt::Key_Up:
            return {Action::ShiftGlyph, current, QPoint(0, -1)};
        case Qt::Key_Down:
            return {Action::ShiftGlyph, current, QPoint(0, 1)};
        // Alt with a key other than an arrow goes on to the second switch and acts as it would
        // without Alt.
        default:
            break;
        }
    }
    QPoint target = current;
    switch (key) {
    case Qt::Key_Left:
        target.rx() -= control ? ColumnPage : 1;
        break;
    case Qt::Key_Right:
        target.rx() += control ? ColumnPage : 1;
        break;
    case Qt::Key_Up:
        // Ctrl+Up leaves the target alone, which makes it a move to the same cell, not typed text.
        if (!control)
            target.ry() -= 1;
        break;
    case Qt::Key_Down:
        if (!control)
            target.ry() += 1;
        break;
    case Qt::Key_Home:
        target = control ? QPoint(0, 0) : QPoint(0, current.y());
        break;
    case Qt::Key_End:
        target = control ? QPoint(Columns - 1, Rows - 1) : QPoint(Columns - 1, current.y());
        break;
    case Qt::Key_PageUp:
        target.ry() = control ? 0 : current.y() - RowPage;
        break;
    case Qt::Key_PageDown:
        target.ry() = control ? Rows - 1 : current.y() + RowPage;
        break;
    case Qt::Key_F10:
        if (modifiers.testFlag(Qt::ShiftModifier))
            return {Action::OpenMenu, current};
        return {Action::PassOn, current};
    // The platform turns the menu key into a keyboard context-menu event.
    case Qt::Key_Menu:
    // No cell editor: these keys neither move nor type anything.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        break;
    default:
        return {Action::TypeText, current};
    }
    // The steps above may leave the grid; this clamp alone keeps the cell inside it.
    return {Action::MoveCurrentCell, GridGeometry::ClampCell(target)};
}

} // namespace GridKeys
