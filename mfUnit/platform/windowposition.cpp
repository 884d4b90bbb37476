/*
 * Centres a window by halving the space left on each axis: 1000 wide less 600 gives 200.
 */
#include "windowposition.h"

#include <algorithm>

QPoint CentredWindowPosition(const QRect& desktop, const QSize& window)
{
    const int left = std::max(0, (desktop.width() - window.width()) / 2);
    const int top = std::max(0, (desktop.height() - window.height()) / 2);
    return desktop.topLeft() + QPoint(left, top);
}
