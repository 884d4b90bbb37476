#include "devicepixels.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace DevicePixels {

namespace {

// Whole device pixels come back from a division by the ratio and a
// multiplication a rounding error off; the tolerance keeps them whole.
constexpr qreal Tolerance = 1e-6;

int FloorOf(qreal value)
{
    return qFloor(value + Tolerance);
}

int CeilOf(qreal value)
{
    return qCeil(value - Tolerance);
}

} // namespace

int WholePixels(int logicalLength, qreal ratio)
{
    return std::max(1, FloorOf(logicalLength * ratio));
}

QPoint PixelAt(QPointF position, QPoint origin, qreal ratio)
{
    const QPoint first(qRound(origin.x() * ratio), qRound(origin.y() * ratio));
    return QPoint(FloorOf((origin.x() + position.x()) * ratio),
                  FloorOf((origin.y() + position.y()) * ratio)) -
           first;
}

QRect LogicalRectCovering(const QRect& deviceRect, qreal ratio)
{
    const QPoint topLeft(FloorOf(deviceRect.left() / ratio), FloorOf(deviceRect.top() / ratio));
    const QPoint end(CeilOf((deviceRect.right() + 1) / ratio),
                     CeilOf((deviceRect.bottom() + 1) / ratio));
    return QRect(topLeft, end - QPoint(1, 1));
}

QRect LogicalRectInside(const QRect& deviceRect, qreal ratio)
{
    const QPoint topLeft(CeilOf(deviceRect.left() / ratio), CeilOf(deviceRect.top() / ratio));
    const QPoint end(FloorOf((deviceRect.right() + 1) / ratio),
                     FloorOf((deviceRect.bottom() + 1) / ratio));
    return QRect(topLeft, end - QPoint(1, 1));
}

QRect DeviceRectCovering(const QRect& logicalRect, qreal ratio)
{
    // One pixel more each way for the widget's start, rounded to a whole pixel.
    const QRectF scaled(QPointF(logicalRect.topLeft()) * ratio, QSizeF(logicalRect.size()) * ratio);
    return scaled.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void AlignToDevicePixels(QPainter& painter, qreal ratio)
{
    const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
    const QPointF shift(std::round(origin.x()) - origin.x(), std::round(origin.y()) - origin.y());
    painter.setWorldTransform(
        QTransform(1 / ratio, 0, 0, 1 / ratio, shift.x() / ratio, shift.y() / ratio));
}

} // namespace DevicePixels
