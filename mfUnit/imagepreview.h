#pragma once

#include "glyph.h"

#include <QImage>
#include <QWidget>

// The glyph at true size: a picture of 24-bit pixels, one for each glyph cell,
// all white at start, stretched without smoothing over the widget's whole area
// (each pixel a 2 x 2 square when the owner doubles the widget's size).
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
    const QImage& picture() const { return m_picture; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};
