#pragma once

#include "glyph.h"

#include <QImage>
#include <QWidget>

// The glyph at true size: a picture of 24-bit pixels, one for each glyph cell,
// all white at start. Each picture pixel is drawn without smoothing as an
// equal square block of whole device pixels, the largest that fits the zoom
// the widget's size gives (1 logical pixel, or 2 x 2 when the owner doubles
// it), from the top left corner; any device pixels beyond are background.
class TImagePreview : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PictureWidth = GlyphCells::Columns;
    static constexpr int PictureHeight = GlyphCells::Rows;

    explicit TImagePreview(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Changes one pixel and schedules a repaint; points off the picture are ignored.
    void setPixel(int x, int y, const QColor& colour);
    // Test seam: the picture itself, beside what the screen shows of it.
    const QImage& picture() const { return m_picture; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};
