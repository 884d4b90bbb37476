#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>

class QPainter;

// Between a widget's logical coordinates and its device pixels, also at
// fractional device pixel ratios. The window's device pixels are whole; a
// widget at logical `origin` in its window starts at the window's device
// pixel nearest ratio * origin, which is (0, 0) of its device coordinates.
namespace DevicePixels {

// The whole device pixels that stand for a logical length: floor(length *
// ratio), at least 1, so that equal lengths stay equal blocks.
int WholePixels(int logicalLength, qreal ratio);

// The device pixel under a logical position of the widget.
QPoint PixelAt(QPointF position, QPoint origin, qreal ratio);

// The smallest logical rectangle whose repaint covers every pixel of
// deviceRect, wherever the widget lies in its window.
QRect LogicalRectCovering(const QRect& deviceRect, qreal ratio);

// The logical pixels that lie wholly on device pixels of deviceRect; empty
// where none does.
QRect LogicalRectInside(const QRect& deviceRect, qreal ratio);

// The device pixels that a logical rectangle can touch.
QRect DeviceRectCovering(const QRect& logicalRect, qreal ratio);

// Sets the painter's world transform (expected to be the identity) so that
// whole coordinates are whole device pixels of the widget, (0, 0) its first.
void AlignToDevicePixels(QPainter& painter, qreal ratio);

} // namespace DevicePixels
