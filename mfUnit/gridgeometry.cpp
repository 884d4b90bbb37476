/*
 * Holds the arithmetic of the draw grid: cell rectangles in device pixels, the cell at a pixel,
 * and the effect of a key press on the current cell. Everything is computed from the arguments and
 * the grid's constants, with no state kept. deviceLayout supplies the whole-pixel sizes the
 * DeviceLayout methods work with, and keyOutcome ends its moves in clampCell so that they stay on
 * the grid.
 */
#include "gridgeometry.h"

#include "devicepixels.h"

#include <algorithm>

namespace GridGeometry {

QSize widgetSize()
{
    return QSize(ClientWidth + 2 * BorderWidth, ClientHeight + 2 * BorderWidth);
}

bool isCell(QPoint cell)
{
    return IsGlyphPosition(cell.x(), cell.y());
}

QPoint clampCell(QPoint cell)
{
    return QPoint(std::clamp(cell.x(), 0, Columns - 1), std::clamp(cell.y(), 0, Rows - 1));
}

QSize DeviceLayout::clientSize() const
{
    // Each column brings a square and a line, and the line after the last one is taken off again.
    return QSize(Columns * pitch() - line, Rows * pitch() - line);
}

QSize DeviceLayout::drawnSize() const
{
    return clientSize() + QSize(2 * border, 2 * border);
}

QRect DeviceLayout::cellRect(int column, int row) const
{
    return QRect(column * pitch(), row * pitch(), cell, cell);
}

QRect DeviceLayout::cellWithLinesRect(int column, int row) const
{
    // A cell in the last column or row would reach past the client area by one line width; the
    // intersection cuts that off.
    return QRect(column * pitch(), row * pitch(), pitch(), pitch())
        .intersected(QRect(QPoint(0, 0), clientSize()));
}

QRect DeviceLayout::columnLineRect(int column) const
{
    return QRect(column * pitch() + cell, 0, line, clientSize().height());
}

QRect DeviceLayout::rowLineRect(int row) const
{
    return QRect(0, row * pitch() + cell, clientSize().width(), line);
}

QPoint DeviceLayout::cellAt(QPoint clientPixel) const
{
    const int x = clientPixel.x();
    const int y = clientPixel.y();
    // Negative pixels must be caught here, since -1 / pitch() is 0 in integer division. The upper
    // limit is one line width beyond clientSize(), so pixels just past the last square still count
    // as the last cell.
    if (x < 0 || x >= Columns * pitch() || y < 0 || y >= Rows * pitch())
        return QPoint(-1, -1);
    // With a cell of 8 and a line of 1, pixels 0 to 8 give column 0 and pixel 9 gives column 1.
    return QPoint(x / pitch(), y / pitch());
}

DeviceLayout deviceLayout(qreal ratio)
{
    // Lines and border share one width, so a cell's repeat distance is the rounded cell size plus
    // this unit.
    const int unit = DevicePixels::wholePixels(1, ratio);
    return DeviceLayout{DevicePixels::wholePixels(CellSize, ratio), unit, unit};
}

KeyOutcome keyOutcome(QPoint current, int key, Qt::KeyboardModifiers modifiers)
{
    // From any cell of the grid a page step lands on or beyond the opposite edge, and the final
    // clamp brings it back to that edge.
    constexpr int ColumnPage = Columns - 1;
    constexpr int RowPage = Rows - 1;
    // Control also decides between the two switches: with Ctrl held, Alt is ignored and an arrow
    // key is handled as Ctrl+arrow.
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    // Ctrl+Alt+arrow keys belong to the desktop (switching workspaces).
    if (modifiers.testFlag(Qt::AltModifier) && !control) {
        switch (key) {
        case Qt::Key_Left:
            return {KeyAction::ShiftGlyph, current, QPoint(-1, 0)};
        case Qt::Key_Right:
            return {KeyAction::ShiftGlyph, current, QPoint(1, 0)};
        case Qt::Key_Up:
            return {KeyAction::ShiftGlyph, current, QPoint(0, -1)};
        case Qt::Key_Down:
            return {KeyAction::ShiftGlyph, current, QPoint(0, 1)};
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
        // Without Ctrl the row may go negative here, for example 5 - 13 = -8 with 14 rows, which
        // clampCell turns into 0.
        target.ry() = control ? 0 : current.y() - RowPage;
        break;
    case Qt::Key_PageDown:
        target.ry() = control ? Rows - 1 : current.y() + RowPage;
        break;
    case Qt::Key_F10:
        if (modifiers.testFlag(Qt::ShiftModifier))
            return {KeyAction::OpenMenu, current};
        return {KeyAction::PassOn, current};
    // The platform turns the menu key into a keyboard context-menu event.
    case Qt::Key_Menu:
    // No cell editor: these keys neither move nor type anything.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        // The target still equals the current cell, so these keys are consumed as a move that goes
        // nowhere.
        break;
    default:
        return {KeyAction::TypeText, current};
    }
    return {KeyAction::MoveCurrentCell, clampCell(target)};
}

} // namespace GridGeometry
