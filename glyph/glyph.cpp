/*
 * Edits a glyph in place and writes it out as its text record. Single-cell reads and writes pass
 * one bounds check before an index is computed, so a position off the glyph reads as 0 and stores
 * nothing. The four shifts share one routine that works from a copy, and the record is built from
 * the row values, top row first.
 */
#include "glyph.h"

namespace {

// Checks nothing: the position must be on the glyph, since column 8 of row 0 would give 8, the
// cell (0, 1).
std::size_t Index(std::int32_t column, std::int32_t row)
{
    return static_cast<std::size_t>(GlyphCellIndex(column, row));
}

// Every cell takes the value of its neighbour one step against the direction;
// a neighbour off the glyph counts as clear.
void ShiftGlyph(GlyphCells& glyph, int columnStep, int rowStep)
{
    // Without the copy a right shift would read column 0 after it was overwritten and clear the
    // whole row.
    const auto before = glyph.cells;
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column) {
            const int fromColumn = column - columnStep;
            const int fromRow = row - rowStep;
            glyph.cells[Index(column, row)] =
                IsGlyphPosition(fromColumn, fromRow) ? before[Index(fromColumn, fromRow)] : 0;
        }
}

void AppendHexByte(std::string& text, std::uint8_t value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    text += digits[value / 16];
    text += digits[value % 16];
}

} // namespace

bool IsGlyphPosition(std::int32_t column, std::int32_t row)
{
    return column >= 0 && column < GlyphCells::Columns && row >= 0 && row < GlyphCells::Rows;
}

std::uint8_t GetGlyphCell(const GlyphCells& glyph, std::int32_t column, std::int32_t row)
{
    return IsGlyphPosition(column, row) ? glyph.cells[Index(column, row)] : 0;
}

void SetGlyphCell(GlyphCells& glyph, std::int32_t column, std::int32_t row, std::uint8_t value)
{
    if (IsGlyphPosition(column, row))
        glyph.cells[Index(column, row)] = value != 0 ? 1 : 0;
}

void ClearGlyph(GlyphCells& glyph)
{
    glyph.cells.fill(0);
}

void ShiftGlyphUp(GlyphCells& glyph)
{
    ShiftGlyph(glyph, 0, -1);
}

void ShiftGlyphDown(GlyphCells& glyph)
{
    ShiftGlyph(glyph, 0, 1);
}

void ShiftGlyphLeft(GlyphCells& glyph)
{
    ShiftGlyph(glyph, -1, 0);
}

void ShiftGlyphRight(GlyphCells& glyph)
{
    ShiftGlyph(glyph, 1, 0);
}

std::uint8_t GlyphRowValue(const GlyphCells& glyph, std::int32_t row)
{
    unsigned value = 0;
    // Cells 11000000 build up as 1, 3, 6, 12, 24, 48, 96, 192, which is 0xC0.
    for (int column = 0; column < GlyphCells::Columns; ++column)
        value = value * 2 + GetGlyphCell(glyph, column, row);
    return static_cast<std::uint8_t>(value);
}

std::string EncodeGlyphRecord(const GlyphCells& glyph)
{
    std::string record;
    // 2 for the opening, 14 * 4 for the values, 13 * 2 for the separators and 3 for the ending
    // make 87.
    record.reserve(GlyphRecordLength);
    record += " {";
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        record += "0x";
        AppendHexByte(record, GlyphRowValue(glyph, row));
        record += row + 1 < GlyphCells::Rows ? ", " : "},\r";
    }
    return record;
}
