/*
 * Stores the glyph as a small picture and stretches it over the widget at each paint. setPixel
 * changes the stored picture and schedules the repaint that shows it.
 */
#include "imagepreview.h"

#include <QMouseEvent>
#include <QPainter>

TImagePreview::TImagePreview(QWidget* parent)
    : QWidget(parent), m_picture(PictureWidth, PictureHeight, QImage::Format_RGB888)
{
    m_picture.fill(Qt::white);
    // Qt skips erasing the background, which works because paintEvent draws the picture over the
    // whole of rect().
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

void TImagePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), m_picture);
}

void TImagePreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    else
        QWidget::mouseDoubleClickEvent(event);
}
