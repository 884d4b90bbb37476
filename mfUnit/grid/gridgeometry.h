#pragma once

#include "glyph.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

// Cell <-> pixel maths of the draw grid, in its client coordinates (0, 0 at
// the top left of the area inside the border). In logical pixels (the layout
// at ratio 1) cell (c, r) covers the 8 x 8 square at x 9c ... 9c + 7,
// y 9r ... 9r + 7; the silver line to its right lies at x = 9c + 8 and the one
// below it at y = 9r + 8.
namespace GridGeometry {

inline constexpr int Columns = GlyphCells::Columns;
inline constexpr int Rows = GlyphCells::Rows;
inline constexpr int CellSize = 8;
inline constexpr int Pitch = CellSize + 1;

// A line between each two cells: the line after the last column and the one
// after the last row fall outside the client area.
inline constexpr int ClientWidth = Columns * Pitch - 1;
inline constexpr int ClientHeight = Rows * Pitch - 1;
inline constexpr int BorderWidth = 1;

// The whole grid widget: the client area inside its border.
QSize WidgetSize();
bool IsCell(QPoint cell);
QPoint ClampCell(QPoint cell);

// The grid as drawn at a device pixel ratio of 1 or more, in whole device
// pixels so that all cells and all lines stay alike (at 1 and 2 the grid
// above, scaled). Coordinates are device pixels of the client area.
struct DeviceLayout
{
    int cell;   // a square's side
    int line;   // width of the lines between cells, and of the focus frame's dots
    int border; // width of the border around the client area

    int pitch() const { return cell + line; }
    QSize clientSize() const;
    // The client area with the border around it.
    QSize drawnSize() const;
    // The cell's square, nothing else.
    QRect cellRect(int column, int row) const;
    // The square together with the grid lines to its right and below it, as
    // far as they lie in the client area: what is marked when the cell is
    // repainted.
    QRect cellWithLinesRect(int column, int row) const;
    // The line right of a column and the one below a row.
    QRect columnLineRect(int column) const;
    QRect rowLineRect(int row) const;
    // Each cell owns its square plus the line to its right and the one below
    // it. A pixel on no cell gives (-1, -1), both coordinates together.
    QPoint cellAt(QPoint clientPixel) const;
};

// Cells floor(8 ratio) pixels wide, lines and border max(1, floor(ratio)).
DeviceLayout DeviceLayoutAt(qreal ratio);

// The cell under a logical position of the grid widget (border included), for
// a widget whose top left lies at `origin` in its window, as the window shows
// it at the device pixel ratio; (-1, -1) on no cell.
QPoint CellUnder(QPointF position, QPoint origin, qreal ratio);

} // namespace GridGeometry
