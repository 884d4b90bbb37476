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

int floorOf(qreal value)
{
    return qFloor(value + Tolerance);
}

int ceilOf(qreal value)
{
    return qCeil(value - Tolerance);
}

} // namespace

int wholePixels(int logicalLength, qreal ratio)
{
    return std::max(1, floorOf(logicalLength * ratio));
}

QPoint pixelAt(QPointF position, QPoint origin, qreal ratio)
{
    const QPoint first(qRound(origin.x() * ratio), qRound(origin.y() * ratio));
    return QPoint(floorOf((origin.x() + position.x()) * ratio),
                  floorOf((origin.y() + position.y()) * ratio)) -
           first;
}

QRect logicalRectCovering(const QRect& deviceRect, qreal ratio)
{
    const QPoint topLeft(floorOf(deviceRect.left() / ratio), floorOf(deviceRect.top() / ratio));
    const QPoint end(ceilOf((deviceRect.right() + 1) / ratio),
                     ceilOf((deviceRect.bottom() + 1) / ratio));
    return QRect(topLeft, end - QPoint(1, 1));
}

QRect logicalRectInside(const QRect& deviceRect, qreal ratio)
{
    const QPoint topLeft(ceilOf(deviceRect.left() / ratio), ceilOf(deviceRect.top() / ratio));
    const QPoint end(floorOf((deviceRect.right() + 1) / ratio),
                     floorOf((deviceRect.bottom() + 1) / ratio));
    return QRect(topLeft, end - QPoint(1, 1));
}

QRect deviceRectCovering(const QRect& logicalRect, qreal ratio)
{
    // One pixel more each way for the widget's start, rounded to a whole pixel.
    const QRectF scaled(QPointF(logicalRect.topLeft()) * ratio, QSizeF(logicalRect.size()) * ratio);
    return scaled.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void alignToDevicePixels(QPainter& painter, qreal ratio)
{
    const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
    const QPointF shift(std::round(origin.x()) - origin.x(), std::round(origin.y()) - origin.y());
    painter.setWorldTransform(
        QTransform(1 / ratio, 0, 0, 1 / ratio, shift.x() / ratio, shift.y() / ratio));
}

} // namespace DevicePixels
