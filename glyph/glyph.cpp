#include "glyph.h"

namespace {

std::size_t Index(std::int32_t column, std::int32_t row)
{
    return static_cast<std::size_t>(row * GlyphCells::Columns + column);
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
    for (int row = 1; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            glyph.cells[Index(column, row - 1)] = glyph.cells[Index(column, row)];
    for (int column = 0; column < GlyphCells::Columns; ++column)
        glyph.cells[Index(column, GlyphCells::Rows - 1)] = 0;
}

void ShiftGlyphDown(GlyphCells& glyph)
{
    for (int row = GlyphCells::Rows - 2; row >= 0; --row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            glyph.cells[Index(column, row + 1)] = glyph.cells[Index(column, row)];
    for (int column = 0; column < GlyphCells::Columns; ++column)
        glyph.cells[Index(column, 0)] = 0;
}

void ShiftGlyphLeft(GlyphCells& glyph)
{
    for (int column = 1; column < GlyphCells::Columns; ++column)
        for (int row = 0; row < GlyphCells::Rows; ++row)
            glyph.cells[Index(column - 1, row)] = glyph.cells[Index(column, row)];
    for (int row = 0; row < GlyphCells::Rows; ++row)
        glyph.cells[Index(GlyphCells::Columns - 1, row)] = 0;
}

void ShiftGlyphRight(GlyphCells& glyph)
{
    for (int column = GlyphCells::Columns - 2; column >= 0; --column)
        for (int row = 0; row < GlyphCells::Rows; ++row)
            glyph.cells[Index(column + 1, row)] = glyph.cells[Index(column, row)];
    for (int row = 0; row < GlyphCells::Rows; ++row)
        glyph.cells[Index(0, row)] = 0;
}

std::uint8_t GlyphRowValue(const GlyphCells& glyph, std::int32_t row)
{
    unsigned value = 0;
    for (int column = 0; column < GlyphCells::Columns; ++column)
        value = value * 2 + GetGlyphCell(glyph, column, row);
    return static_cast<std::uint8_t>(value);
}

std::string RowBitsToHex(std::string_view rowBits)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::uint32_t value = 0;
    for (char bit : rowBits)
        value = value * 2 + (bit == '1' ? 1 : 0);

    std::string hex;
    do {
        hex.insert(hex.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    if (hex.size() < 2)
        hex.insert(hex.begin(), '0');
    return hex;
}

std::string EncodeGlyphRecord(const GlyphCells& glyph)
{
    std::string record;
    record.reserve(GlyphRecordLength);
    record += " {";
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        std::string rowBits;
        for (int column = 0; column < GlyphCells::Columns; ++column)
            rowBits += std::to_string(GetGlyphCell(glyph, column, row));
        record += "0x";
        record += RowBitsToHex(rowBits);
        record += row + 1 < GlyphCells::Rows ? ", " : "},\r";
    }
    return record;
}
