// Drives the glyph through any sequence of operations and checks that every
// cell stays 0 or 1 and that the record always has its exact shape and
// agrees with the row values.
#include "glyph.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GlyphCells glyph;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t op = data[i];
        switch (op % 8) {
        case 0:
            ShiftGlyphUp(glyph);
            break;
        case 1:
            ShiftGlyphDown(glyph);
            break;
        case 2:
            ShiftGlyphLeft(glyph);
            break;
        case 3:
            ShiftGlyphRight(glyph);
            break;
        case 4:
            if (op == 4)
                ClearGlyph(glyph);
            break;
        default:
            // Positions from -4 to 11 and -4 to 17: on and off the glyph.
            if (i + 1 < size) {
                const std::uint8_t position = data[++i];
                SetGlyphCell(glyph, (position & 0x0F) - 4, (position >> 4) + (op >> 7) * 2 - 4,
                             op >> 3 & 3);
            }
            break;
        }
    }

    for (auto cell : glyph.cells)
        Check(cell <= 1);

    const std::string record = EncodeGlyphRecord(glyph);
    Check(record.size() == GlyphRecordLength);
    Check(record.compare(0, 2, " {") == 0);
    Check(record.compare(record.size() - 3, 3, "},\r") == 0);
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        const std::size_t at = 2 + static_cast<std::size_t>(row) * 6;
        Check(record.compare(at, 2, "0x") == 0);
        Check(IsUpperHexDigit(record[at + 2]) && IsUpperHexDigit(record[at + 3]));
        Check(HexValue(record[at + 2]) * 16 + HexValue(record[at + 3]) ==
              GlyphRowValue(glyph, row));
        if (row + 1 < GlyphCells::Rows)
            Check(record.compare(at + 4, 2, ", ") == 0);
    }
    return 0;
}
