/*
 * Converts between cells of the draw grid and pixels, in both directions and without keeping state
 * between calls. DeviceLayoutAt rounds the sizes for a ratio to whole device pixels, and the
 * DeviceLayout methods build their rectangles from multiples of the pitch. CellUnder goes the
 * other way: logical position to device pixel, less the border, then divided by the pitch.
 */
#include "gridgeometry.h"

#include "devicepixels.h"

#include <algorithm>

namespace GridGeometry {

QSize WidgetSize()
{
    return QSize(ClientWidth + 2 * BorderWidth, ClientHeight + 2 * BorderWidth);
}

bool IsCell(QPoint cell)
{
    return IsGlyphPosition(cell.x(), cell.y());
}

QPoint ClampCell(QPoint cell)
{
    return QPoint(std::clamp(cell.x(), 0, Columns - 1), std::clamp(cell.y(), 0, Rows - 1));
}

QSize DeviceLayout::clientSize() const
{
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
    // The last column and row have no line after them, so the intersection trims their rectangles
    // to what lies in the client area.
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
    // The test must precede the division, which rounds toward zero and would put x = -1 in column
    // 0.
    if (x < 0 || x >= Columns * pitch() || y < 0 || y >= Rows * pitch())
        return QPoint(-1, -1);
    return QPoint(x / pitch(), y / pitch());
}

DeviceLayout DeviceLayoutAt(qreal ratio)
{
    const int unit = DevicePixels::WholePixels(1, ratio);
    return DeviceLayout{DevicePixels::WholePixels(CellSize, ratio), unit, unit};
}

QPoint CellUnder(QPointF position, QPoint origin, qreal ratio)
{
    const DeviceLayout layout = DeviceLayoutAt(ratio);
    return layout.cellAt(DevicePixels::PixelAt(position, origin, ratio) -
                         QPoint(layout.border, layout.border));
}

} // namespace GridGeometry
