#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of the given size opens: centred on the desktop area, but
// never left of or above it when the desktop is smaller than the window.
QPoint CentredWindowPosition(const QRect& desktop, const QSize& window);
