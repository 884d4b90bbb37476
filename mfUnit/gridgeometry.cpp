#include "gridgeometry.h"

#include <algorithm>

namespace GridGeometry {

QRect clientRect()
{
    return QRect(0, 0, ClientWidth, ClientHeight);
}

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

QRect cellRect(int column, int row)
{
    return QRect(column * Pitch, row * Pitch, CellSize, CellSize);
}

QRect cellWithLinesRect(int column, int row)
{
    return QRect(column * Pitch, row * Pitch, Pitch, Pitch).intersected(clientRect());
}

QPoint cellAt(QPoint clientPoint)
{
    const int x = clientPoint.x();
    const int y = clientPoint.y();
    if (x < 0 || x >= Columns * Pitch || y < 0 || y >= Rows * Pitch)
        return QPoint(-1, -1);
    return QPoint(x / Pitch, y / Pitch);
}

} // namespace GridGeometry
