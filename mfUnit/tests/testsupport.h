#pragma once

// What the window tests share: answering modal dialogs, where to point at a
// cell, the glyph fixtures, and what a person sees of the glyph. Helpers that
// compare return a description of the first difference (empty when all
// agree), so that the test itself does the comparing.

#include "glyph.h"
#include "gridgeometry.h"
#include "mainform.h"
#include "mfunitstate.h"

#include <QApplication>
#include <QBackingStore>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace TestSupport {

// Calls handle with the next modal widget of type T as soon as one is shown:
// a modal dialog's exec() returns only when the dialog closes, so the test
// answers it from the event loop. Once *armed is false nothing more is
// answered, so that a box a test waited for in vain cannot reach a later test.
template <typename T>
void WhenModal(std::function<void(T*)> handle, std::shared_ptr<bool> armed = nullptr,
               int attemptsLeft = 500)
{
    QTimer::singleShot(10, [handle = std::move(handle), armed, attemptsLeft] {
        if (armed && !*armed)
            return;
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            widget && widget->isVisible()) {
            handle(widget);
        } else if (attemptsLeft > 0) {
            WhenModal<T>(handle, armed, attemptsLeft - 1);
        } else if (QWidget* other = QApplication::activeModalWidget()) {
            other->close(); // never leave the test hanging in exec()
        }
    });
}

// Widget coordinates of the centre of a cell's square in the draw grid.
inline QPoint CellPoint(int column, int row)
{
    using namespace GridGeometry;
    return cellRect(column, row).topLeft() + QPoint(CellSize / 2, CellSize / 2) +
           QPoint(BorderWidth, BorderWidth);
}

// Row values as in the glyph record: column 0 is the most significant bit.
using RowValues = std::array<std::uint8_t, GlyphCells::Rows>;

inline bool IsSet(const RowValues& rows, int column, int row)
{
    return ((rows[row] >> (GlyphCells::Columns - 1 - column)) & 1) != 0;
}

inline RowValues WithCell(RowValues rows, int column, int row)
{
    rows[row] = static_cast<std::uint8_t>(rows[row] | (0x80 >> column));
    return rows;
}

inline void LoadGlyph(GlyphCells& glyph, const RowValues& rows)
{
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            SetGlyphCell(glyph, column, row, IsSet(rows, column, row) ? 1 : 0);
}

// The letter F, its record as it stands in a saved file (86 characters and
// CR LF), and the letter shifted by one cell each way.
inline constexpr RowValues LetterF = {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0,
                                      0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00};
inline const QByteArray LetterFLine =
    " {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00},\r\n";
inline constexpr RowValues LetterFUp = {0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0,
                                        0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr RowValues LetterFDown = {0x00, 0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC,
                                          0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00};
inline constexpr RowValues LetterFLeft = {0x00, 0x00, 0xFC, 0x80, 0x80, 0xF8, 0x80,
                                          0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00};
inline constexpr RowValues LetterFRight = {0x00, 0x00, 0x7F, 0x60, 0x60, 0x7E, 0x60,
                                           0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x00};

// The record that Add hands to the text control for the letter F.
inline QByteArray LetterFRecord()
{
    GlyphCells glyph;
    LoadGlyph(glyph, LetterF);
    const std::string record = EncodeGlyphRecord(glyph);
    return QByteArray(record.data(), qsizetype(record.size()));
}

inline constexpr QRgb Green = 0xFF008000;
inline constexpr QRgb White = 0xFFFFFFFF;
inline constexpr QRgb Black = 0xFF000000;
inline constexpr QRgb Silver = 0xFFC0C0C0;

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

// The colour of one logical pixel of an image, which must cover a uniform
// block of device pixels (2 x 2 at a device pixel ratio of 2); a blurred
// block gives the transparent Blurred, which matches no colour.
inline constexpr QRgb Blurred = 0x00000000;

inline QRgb LogicalPixel(const QImage& image, int x, int y)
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
    if (colour == Blurred)
        return QStringLiteral("a non-uniform block");
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Cell values, grid squares (inside the outermost ring, where a focus frame
// may lie) and preview bitmap pixels against the expected rows.
inline QString GlyphDifference(const TMainForm& form, const MfUnitState& state,
                               const RowValues& expected)
{
    const QImage grid = ShownImage(form.DrawGrid);
    const QImage& preview = form.ImagePreview->picture();
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        for (int column = 0; column < GlyphCells::Columns; ++column) {
            const bool isSet = IsSet(expected, column, row);
            const auto where = QStringLiteral("(%1, %2)").arg(column).arg(row);
            const int value = GetGlyphCell(state.glyph, column, row);
            if (value != (isSet ? 1 : 0))
                return QStringLiteral("cell %1 holds %2").arg(where).arg(value);
            const QRgb square = isSet ? Green : White;
            const QPoint corner = GridGeometry::cellRect(column, row).topLeft() +
                                  QPoint(GridGeometry::BorderWidth, GridGeometry::BorderWidth);
            for (int y = 1; y < GridGeometry::CellSize - 1; ++y)
                for (int x = 1; x < GridGeometry::CellSize - 1; ++x) {
                    const QRgb shown = LogicalPixel(grid, corner.x() + x, corner.y() + y);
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
// (control width / glyph width) screen pixels.
inline QString ShownPreviewDifference(const TMainForm& form, const RowValues& expected)
{
    const QImage shown = ShownImage(form.ImagePreview);
    const int width = form.ImagePreview->width();
    const int height = form.ImagePreview->height();
    const int scale = width / GlyphCells::Columns;
    if (width != GlyphCells::Columns * scale || height != GlyphCells::Rows * scale)
        return QStringLiteral("preview shown at %1 x %2").arg(width).arg(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb want = IsSet(expected, x / scale, y / scale) ? Black : White;
            const QRgb pixel = LogicalPixel(shown, x, y);
            if (pixel != want)
                return QStringLiteral("preview screen pixel (%1, %2) shows %3")
                    .arg(x)
                    .arg(y)
                    .arg(Hex(pixel));
        }
    return {};
}

} // namespace TestSupport
