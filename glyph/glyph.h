#pragma once

#include <array>
#include <cstdint>
#include <string>

// The one character being edited: 8 columns by 14 rows, each cell 0 (clear)
// or 1 (set). Cell (column c, row r) is element GlyphCellIndex(c, r); row 0 is the top
// row and column 0 the leftmost. Start-up owns the one instance and hands it
// to the window; copying is disabled so that no part keeps a stale copy.
struct GlyphCells
{
    static constexpr int Columns = 8;
    static constexpr int Rows = 14;
    static constexpr int CellCount = Columns * Rows;

    GlyphCells() = default;
    ~GlyphCells() = default;
    GlyphCells(const GlyphCells&) = delete;
    GlyphCells& operator=(const GlyphCells&) = delete;

    std::array<std::uint8_t, CellCount> cells{};
};

// Where cell (column, row) lies in GlyphCells::cells, and back: the one place
// that knows the cells are stored row by row.
constexpr int GlyphCellIndex(int column, int row)
{
    return row * GlyphCells::Columns + column;
}
constexpr int GlyphCellColumn(int index)
{
    return index % GlyphCells::Columns;
}
constexpr int GlyphCellRow(int index)
{
    return index / GlyphCells::Columns;
}

// Positions are column first, then row. The grid hands over (-1, -1) for a
// point on no cell; such positions change nothing.
bool IsGlyphPosition(std::int32_t column, std::int32_t row);
std::uint8_t GetGlyphCell(const GlyphCells& glyph, std::int32_t column, std::int32_t row);
void SetGlyphCell(GlyphCells& glyph, std::int32_t column, std::int32_t row, std::uint8_t value);
void ClearGlyph(GlyphCells& glyph);

// One-cell shifts. Nothing wraps: the row or column pushed past the far edge
// is lost and the one left empty becomes clear.
void ShiftGlyphUp(GlyphCells& glyph);
void ShiftGlyphDown(GlyphCells& glyph);
void ShiftGlyphLeft(GlyphCells& glyph);
void ShiftGlyphRight(GlyphCells& glyph);

// A row as a byte: column 0 is the most significant bit.
std::uint8_t GlyphRowValue(const GlyphCells& glyph, std::int32_t row);

// The glyph as one line of C initialiser text: " {0x00, ..., 0x00}," and a
// lone carriage return, 87 ASCII characters.
std::string EncodeGlyphRecord(const GlyphCells& glyph);

inline constexpr std::size_t GlyphRecordLength = 87;
