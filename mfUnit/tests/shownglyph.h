#pragma once

// What a person sees of the glyph: the grid's squares as flushed to the
// screen, the preview's bitmap and the preview as shown. Helpers return a
// description of the first difference (empty when all agree), so that the
// test itself does the comparing.

#include "mainform.h"
#include "mfunitstate.h"

#include <QBackingStore>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

namespace ShownGlyph {

// Row values as in the glyph record: column 0 is the most significant bit.
using RowValues = std::array<std::uint8_t, 14>;

inline constexpr QRgb Green = 0xFF008000;
inline constexpr QRgb White = 0xFFFFFFFF;
inline constexpr QRgb Black = 0xFF000000;

inline bool IsSet(const RowValues& rows, int column, int row)
{
    return ((rows[row] >> (7 - column)) & 1) != 0;
}

// Widget coordinates of the centre of a cell's square (1-pixel border, 8-pixel
// cells, 1-pixel lines).
inline QPoint CellPoint(int column, int row)
{
    return QPoint(1 + 9 * column + 4, 1 + 9 * row + 4);
}

// The widget's area as the window's backing store holds it: what was last
// painted and flushed, not a fresh rendering; in device pixels. (The offscreen
// platform's screen grab crops scaled windows, so the store is read directly.)
inline QImage ShownImage(const QWidget* widget)
{
    const QWidget* window = widget->window();
    const auto* store = dynamic_cast<const QImage*>(window->backingStore()->paintDevice());
    if (store == nullptr)
        return {};
    const qreal ratio = store->devicePixelRatio();
    const QRect area(widget->mapTo(window, QPoint(0, 0)) * ratio, widget->size() * ratio);
    QImage shown = store->copy(area).convertToFormat(QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    return shown;
}

// The colour of one logical pixel of a shown image, which must cover a uniform
// block of device pixels (2 x 2 at a device pixel ratio of 2); a blurred
// block gives the transparent Blurred, which matches no colour.
inline constexpr QRgb Blurred = 0x00000000;

inline QRgb ShownPixel(const QImage& image, int x, int y)
{
    const int ratio = qRound(image.devicePixelRatio());
    const QRgb colour = image.pixel(x * ratio, y * ratio);
    for (int dy = 0; dy < ratio; ++dy)
        for (int dx = 0; dx < ratio; ++dx)
            if (image.pixel(x * ratio + dx, y * ratio + dy) != colour)
                return Blurred;
    return colour;
}

inline QString Hex(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Cell values, grid squares (inside the outermost ring, where a focus frame
// may lie) and preview bitmap pixels against the expected rows.
inline QString GlyphDifference(const TMainForm& form, const MfUnitState& state,
                               const RowValues& expected)
{
    const QImage grid = ShownImage(form.DrawGrid);
    const QImage& preview = form.ImagePreview->picture();
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 8; ++column) {
            const bool isSet = IsSet(expected, column, row);
            const auto where = QStringLiteral("(%1, %2)").arg(column).arg(row);
            if (state.glyph.cells[row * 8 + column] != (isSet ? 1 : 0))
                return QStringLiteral("cell %1 holds %2")
                    .arg(where)
                    .arg(state.glyph.cells[row * 8 + column]);
            const QRgb square = isSet ? Green : White;
            for (int y = 1; y < 7; ++y)
                for (int x = 1; x < 7; ++x) {
                    const QRgb shown = ShownPixel(grid, 1 + 9 * column + x, 1 + 9 * row + y);
                    if (shown != square)
                        return QStringLiteral("grid square %1 shows %2").arg(where, Hex(shown));
                }
            const QRgb pixel = preview.pixel(column, row) | 0xFF000000;
            if (pixel != (isSet ? Black : White))
                return QStringLiteral("preview bitmap pixel %1 is %2").arg(where, Hex(pixel));
        }
    }
    return {};
}

// The preview control as shown: every bitmap pixel a uniform square of
// (control width / 8) screen pixels.
inline QString ShownPreviewDifference(const TMainForm& form, const RowValues& expected)
{
    const QImage shown = ShownImage(form.ImagePreview);
    const int scale = form.ImagePreview->width() / 8;
    const int width = form.ImagePreview->width();
    const int height = form.ImagePreview->height();
    if (width != 8 * scale || height != 14 * scale)
        return QStringLiteral("preview shown at %1 x %2").arg(width).arg(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb want = IsSet(expected, x / scale, y / scale) ? Black : White;
            const QRgb pixel = ShownPixel(shown, x, y);
            if (pixel != want)
                return QStringLiteral("preview screen pixel (%1, %2) shows %3")
                    .arg(x)
                    .arg(y)
                    .arg(Hex(pixel));
        }
    return {};
}

} // namespace ShownGlyph
