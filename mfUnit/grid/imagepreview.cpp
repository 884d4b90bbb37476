/*
 * Keeps a picture with one pixel per glyph cell and paints it as equal blocks of device pixels.
 * setPixel changes the picture and schedules a repaint; paintEvent works out the block size from
 * the widget's current size and fills what the blocks leave uncovered.
 */
#include "imagepreview.h"

#include "devicepixels.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

TImagePreview::TImagePreview(QWidget* parent)
    : QWidget(parent), m_picture(PictureWidth, PictureHeight, QImage::Format_RGB888)
{
    m_picture.fill(Qt::white);
    // Qt no longer erases the background, so paintEvent has to cover the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
}

QSize TImagePreview::sizeHint() const
{
    return m_picture.size();
}

void TImagePreview::setPixel(int x, int y, const QColor& colour)
{
    if (!m_picture.valid(x, y))
        return;
    m_picture.setPixelColor(x, y, colour);
    update();
}

void TImagePreview::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    DevicePixels::AlignToDevicePixels(painter, ratio);
    const QRect bounds = DevicePixels::DeviceRectCovering(event->rect(), ratio);

    // The tighter direction sets the zoom, and it never falls below 1. Zoom 2 at a ratio of 1.5
    // gives blocks of 3 device pixels.
    const int zoom = std::max(1, std::min(width() / PictureWidth, height() / PictureHeight));
    const int block = DevicePixels::WholePixels(zoom, ratio);
    // A whole number of device pixels per picture pixel, without smoothing:
    // every pixel an equal block.
    const QRect drawn(0, 0, PictureWidth * block, PictureHeight * block);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(drawn, m_picture);
    for (const QRect& beyond : QRegion(bounds).subtracted(drawn))
        painter.fillRect(beyond, palette().color(QPalette::Window));
}

void TImagePreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    else
        QWidget::mouseDoubleClickEvent(event);
}
