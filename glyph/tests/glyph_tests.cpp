/*
 * Checks cell access, the shifts, the row values and the text record against results worked out
 * apart from the code under test. Glyphs are mostly loaded from fourteen row bytes and read back
 * as such bytes, so that a whole glyph compares in one step. Tables of fixed cases cover the edges
 * and the exact text; a long random run at the end keeps a model of row bytes beside the glyph.
 * Each test makes its own glyph, so the tests can run in any order.
 */
#include "glyph.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using RowValues = std::array<std::uint8_t, GlyphCells::Rows>;

// Writes all 112 cells, the clear ones too, so a used glyph can be loaded again without clearing
// it first. Bit 7 - column belongs to a column: 0xC0 sets columns 0 and 1.
void LoadRows(GlyphCells& glyph, const RowValues& rows)
{
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            SetGlyphCell(glyph, column, row, (rows[row] >> (7 - column)) & 1);
}

// Reads the rows straight from the cell array, so the test does not depend
// on the code under test to see what was stored.
RowValues StoredRows(const GlyphCells& glyph)
{
    // Has to start at zero, as each row is built by doubling what is there. A cell above 1 would
    // carry into its left neighbour's bit: 2 in column 7 reads like 1 in column 6.
    RowValues rows{};
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column)
            rows[row] = static_cast<std::uint8_t>(rows[row] * 2 + glyph.cells[row * 8 + column]);
    return rows;
}

// Rows 0 and 1, rows 10 to 13 and column 7 are clear, so of the four shifts only the left one
// loses set cells.
const RowValues LetterF = {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0,
                           0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00, 0x00};

using Shift = void (*)(GlyphCells&);

struct ShiftCase
{
    // Becomes the end of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    Shift shift;
    RowValues expected;
};

class LetterFShift : public testing::TestWithParam<ShiftCase>
{
};

// Comparing all fourteen rows also shows that no cell outside the letter was touched.
TEST_P(LetterFShift, MovesEveryRowAndLosesTheFarEdge)
{
    GlyphCells glyph;
    LoadRows(glyph, LetterF);
    GetParam().shift(glyph);
    EXPECT_EQ(StoredRows(glyph), GetParam().expected);
}

// Up and Down move the list of bytes by one entry. Left doubles each byte and drops the ninth bit,
// so 0xFE gives 0xFC and 0xC0 gives 0x80; Right halves it, so 0xFE gives 0x7F and 0xC0 gives 0x60.
INSTANTIATE_TEST_SUITE_P(Glyph, LetterFShift,
                         testing::Values(ShiftCase{"Up",
                                                   ShiftGlyphUp,
                                                   {0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xC0,
                                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00}},
                                         ShiftCase{"Down",
                                                   ShiftGlyphDown,
                                                   {0x00, 0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0,
                                                    0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x00}},
                                         ShiftCase{"Left",
                                                   ShiftGlyphLeft,
                                                   {0x00, 0x00, 0xFC, 0x80, 0x80, 0xF8, 0x80, 0x80,
                                                    0x80, 0x80, 0x00, 0x00, 0x00, 0x00}},
                                         ShiftCase{"Right",
                                                   ShiftGlyphRight,
                                                   {0x00, 0x00, 0x7F, 0x60, 0x60, 0x7E, 0x60, 0x60,
                                                    0x60, 0x60, 0x00, 0x00, 0x00, 0x00}}),
                         [](const testing::TestParamInfo<ShiftCase>& row) {
                             // Without this function GoogleTest would name the cases by their
                             // index.
                             return std::string(row.param.name);
                         });

// A row's cells as a text of '0' and '1' from the left column, and the byte
// that the record writes for it.
struct RowBitsCase
{
    // Must hold at least eight characters, since the test reads one for each column.
    const char* bits;
    const char* hex;
};

class RowBits : public testing::TestWithParam<RowBitsCase>
{
};

// Puts the same cells in each row in turn, with the other rows clear, so a value written to the
// wrong place in the record shows up as well as a wrong value.
TEST_P(RowBits, GiveUpperCaseTwoDigitHexInTheirRowOfTheRecord)
{
    const std::string_view bits = GetParam().bits;
    for (int row = 0; row < GlyphCells::Rows; ++row) {
        // Made anew on each pass; otherwise the row filled on the pass before would still be set.
        GlyphCells glyph;
        for (int column = 0; column < GlyphCells::Columns; ++column)
            SetGlyphCell(glyph, column, row, bits[column] == '1' ? 1 : 0);
        // The expected text is put together from the case's own hex digits, without calling
        // GlyphRowValue.
        std::string expected = " {";
        for (int other = 0; other < GlyphCells::Rows; ++other) {
            expected += other == row ? std::string("0x") + GetParam().hex : std::string("0x00");
            expected += other + 1 < GlyphCells::Rows ? ", " : "},\r";
        }
        EXPECT_EQ(EncodeGlyphRecord(glyph), expected) << "row " << row;
    }
}

// 80 and 01 fix the bit order, which 66 cannot do because it reads the same from both ends. 01 and
// 08 need the leading zero, and FE, FF and C0 need capital letters.
INSTANTIATE_TEST_SUITE_P(
    Glyph, RowBits,
    testing::Values(RowBitsCase{"00000000", "00"}, RowBitsCase{"10000000", "80"},
                    RowBitsCase{"00000001", "01"}, RowBitsCase{"01100110", "66"},
                    RowBitsCase{"11111110", "FE"}, RowBitsCase{"11111111", "FF"},
                    RowBitsCase{"00001000", "08"}, RowBitsCase{"11000000", "C0"}));

struct RecordCase
{
    const char* name;
    RowValues rows;
    // Written out in full, so that the separators and the ending are compared with literal text
    // and not with text built by a similar loop.
    const char* record;
};

class Record : public testing::TestWithParam<RecordCase>
{
};

TEST_P(Record, IsTheExactLineEndingInALoneCarriageReturn)
{
    GlyphCells glyph;
    LoadRows(glyph, GetParam().rows);
    const std::string record = EncodeGlyphRecord(glyph);
    EXPECT_EQ(record, GetParam().record);
    // Ties the length constant in the header to the text really produced.
    EXPECT_EQ(record.size(), GlyphRecordLength);
    EXPECT_EQ(record.find('\n'), std::string::npos);
    // find gives the first carriage return, so finding it at the last place proves there is only
    // one.
    EXPECT_EQ(record.find('\r'), record.size() - 1);
    EXPECT_EQ(EncodeGlyphRecord(glyph), record) << "encoding twice must give the same text";
    EXPECT_EQ(StoredRows(glyph), GetParam().rows) << "encoding must not change the glyph";
}

// Rows left out of a case's braces are zero. The two corner cases fix both ends of the row order
// and of the bit order: column 0 of row 0 is 0x80 in the first value, column 7 of row 13 is 0x01
// in the last.
INSTANTIATE_TEST_SUITE_P(
    Glyph, Record,
    testing::Values(
        RecordCase{"Empty",
                   {},
                   " {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                   "0x00, 0x00},\r"},
        RecordCase{
            "Full",
            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
            " {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, "
            "0xFF, 0xFF},\r"},
        RecordCase{"TopLeftCorner",
                   {0x80},
                   " {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                   "0x00, 0x00},\r"},
        RecordCase{"BottomRightCorner",
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
                   " {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                   "0x00, 0x01},\r"},
        RecordCase{"LeadingZeroAndBitOrder",
                   {0xC0, 0x08},
                   " {0xC0, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                   "0x00, 0x00},\r"},
        RecordCase{"LetterF", LetterF,
                   " {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, "
                   "0x00, 0x00},\r"}),
    [](const testing::TestParamInfo<RecordCase>& row) { return std::string(row.param.name); });

// The cells have a default initialiser, so a new glyph needs no ClearGlyph before use.
TEST(Glyph, FreshGlyphIsClear)
{
    GlyphCells glyph;
    EXPECT_EQ(StoredRows(glyph), RowValues{});
}

struct PositionCase
{
    std::int32_t column;
    std::int32_t row;
    int element; // -1: off the glyph
};

class Position : public testing::TestWithParam<PositionCase>
{
};

TEST_P(Position, SetsExactlyOneElementOrNothing)
{
    const auto [column, row, element] = GetParam();
    // Writing the value the cells already hold would hide a stray write, so 1 is written on a
    // background of 0 and 0 on a background of 1.
    for (std::uint8_t background : {0, 1}) {
        GlyphCells glyph;
        glyph.cells.fill(background);
        const std::uint8_t value = 1 - background;
        SetGlyphCell(glyph, column, row, value);
        // For a position off the glyph element is -1, which no index equals, so all 112 cells must
        // keep the background.
        for (int index = 0; index < GlyphCells::CellCount; ++index)
            EXPECT_EQ(glyph.cells[index], index == element ? value : background)
                << "element " << index << " on background " << int(background);
        // Off the glyph GetGlyphCell gives 0 whatever was written, so the value is read back only
        // for positions on it.
        if (element >= 0) {
            EXPECT_EQ(GetGlyphCell(glyph, column, row), value);
        }
    }
}

// Element is row * 8 + column: (3, 2) gives 19 and (7, 13) gives 111. Without a check on both
// coordinates (8, 0) would land on cell (0, 1), (-1, 5) on cell (7, 4) and (0, 14) one past the
// end. A row of INT32_MAX would overflow the multiplication, so the check must come before the
// index.
INSTANTIATE_TEST_SUITE_P(Glyph, Position,
                         testing::Values(PositionCase{0, 0, 0}, PositionCase{7, 13, 111},
                                         PositionCase{3, 2, 19}, PositionCase{7, 0, 7},
                                         PositionCase{0, 13, 104}, PositionCase{-1, -1, -1},
                                         PositionCase{8, 0, -1}, PositionCase{0, 14, -1},
                                         PositionCase{-1, 5, -1}, PositionCase{3, -1, -1},
                                         PositionCase{INT32_MIN, INT32_MAX, -1},
                                         PositionCase{INT32_MAX, 0, -1}));

// Row values add the cells up as single bits, so a stored 0xFF would spoil them; any value but 0
// must become 1.
TEST(Glyph, SetGlyphCellStoresOnlyZeroOrOne)
{
    GlyphCells glyph;
    SetGlyphCell(glyph, 2, 3, 0xFF);
    EXPECT_EQ(glyph.cells[3 * 8 + 2], 1);
}

TEST(Glyph, ClearGlyphClearsEveryCell)
{
    GlyphCells glyph;
    // Starts from a full glyph, so a cell that ClearGlyph missed would still be set.
    glyph.cells.fill(1);
    ClearGlyph(glyph);
    EXPECT_EQ(StoredRows(glyph), RowValues{});
}

struct ShiftPairCase
{
    const char* name;
    Shift first;
    Shift back;
    RowValues lostEdge; // a glyph whose only set cells lie on the edge that `first` drops
};

class ShiftPair : public testing::TestWithParam<ShiftPairCase>
{
};

// Shows first that the edge is really dropped, then that shifting there and back changes nothing
// else.
TEST_P(ShiftPair, RestoresOnlyWhatTheEdgeDidNotHold)
{
    const auto& param = GetParam();
    GlyphCells glyph;

    LoadRows(glyph, param.lostEdge);
    param.first(glyph);
    EXPECT_EQ(StoredRows(glyph), RowValues{}) << "the edge pushed past the border is lost";

    // The F has cells on every edge but the right column and the bottom rows,
    // so a pair either restores it or brings back exactly the lost edge clear.
    LoadRows(glyph, LetterF);
    // The expected F is the original with the bits of the lost edge masked out. For left then
    // right 0xFE goes to 0xFC and back to 0x7E, which is 0xFE without 0x80.
    RowValues expected = LetterF;
    for (int row = 0; row < GlyphCells::Rows; ++row)
        for (int column = 0; column < GlyphCells::Columns; ++column) {
            const bool onLostEdge = (param.lostEdge[row] >> (7 - column)) & 1;
            if (onLostEdge)
                expected[row] &= static_cast<std::uint8_t>(~(1u << (7 - column)));
        }
    // The order matters: starting with the opposite shift would drop the opposite edge instead.
    param.first(glyph);
    param.back(glyph);
    EXPECT_EQ(StoredRows(glyph), expected);
}

// The rows not named here are zero.
constexpr RowValues TopRow = {0xFF};
constexpr RowValues BottomRow = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
constexpr RowValues LeftColumn = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                  0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
constexpr RowValues RightColumn = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                   0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};

// Each edge is the one that the first shift of its pair pushes out. Only LeftThenRight changes the
// F, whose column 0 is set in eight rows.
INSTANTIATE_TEST_SUITE_P(
    Glyph, ShiftPair,
    testing::Values(ShiftPairCase{"UpThenDown", ShiftGlyphUp, ShiftGlyphDown, TopRow},
                    ShiftPairCase{"DownThenUp", ShiftGlyphDown, ShiftGlyphUp, BottomRow},
                    ShiftPairCase{"LeftThenRight", ShiftGlyphLeft, ShiftGlyphRight, LeftColumn},
                    ShiftPairCase{"RightThenLeft", ShiftGlyphRight, ShiftGlyphLeft, RightColumn}),
    [](const testing::TestParamInfo<ShiftPairCase>& row) { return std::string(row.param.name); });

// The counts are the 14 rows and 8 columns. From a full glyph, one shift fewer leaves a single
// line at the far edge, so the last shift is shown to be needed as well as enough.
TEST(Glyph, EnoughShiftsInOneDirectionEmptyAnyGlyph)
{
    const std::pair<Shift, int> shifts[] = {
        {ShiftGlyphUp, 14}, {ShiftGlyphDown, 14}, {ShiftGlyphLeft, 8}, {ShiftGlyphRight, 8}};
    for (const auto& [shift, count] : shifts) {
        GlyphCells glyph;
        glyph.cells.fill(1);
        for (int i = 0; i < count - 1; ++i)
            shift(glyph);
        EXPECT_NE(StoredRows(glyph), RowValues{}) << "one line must survive " << count - 1;
        shift(glyph);
        EXPECT_EQ(StoredRows(glyph), RowValues{});
        shift(glyph);
        EXPECT_EQ(StoredRows(glyph), RowValues{}) << "shifting an empty glyph keeps it empty";
    }
}

// Every operation is checked against the row-value arithmetic: left is
// (value * 2) mod 256, right is value div 2, up and down move the row list.
TEST(Glyph, RandomOperationsAgreeWithRowArithmetic)
{
    // The fixed seed gives the same sequence on every run, so the step number in a failure message
    // is enough to reach it again.
    std::mt19937 random(20261214);
    GlyphCells glyph;
    RowValues model{};
    for (int step = 0; step < 200000; ++step) {
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            // Columns run from -2 to 9 and rows from -2 to 15, so some positions fall off every
            // side. The cast comes first to make the subtraction signed.
            const std::int32_t column = static_cast<std::int32_t>(random() % 12) - 2;
            const std::int32_t row = static_cast<std::int32_t>(random() % 18) - 2;
            const std::uint8_t value = random() % 2;
            SetGlyphCell(glyph, column, row, value);
            // The bounds are spelled out instead of calling IsGlyphPosition, so that the model
            // does not share a mistake with it.
            if (column >= 0 && column < 8 && row >= 0 && row < 14) {
                // Column 3 gives 0x80 >> 3, which is 0x10.
                const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> column);
                model[row] = value ? (model[row] | bit) : (model[row] & ~bit);
            }
            break;
        }
        case 3:
            ShiftGlyphLeft(glyph);
            for (auto& value : model)
                value = static_cast<std::uint8_t>(value * 2 % 256);
            break;
        case 4:
            ShiftGlyphRight(glyph);
            for (auto& value : model)
                value = value / 2;
            break;
        case 5:
            ShiftGlyphUp(glyph);
            // Copying forward is allowed here because the target starts before the source. Row 13
            // still holds its old value afterwards and has to be cleared.
            std::copy(model.begin() + 1, model.end(), model.begin());
            model.back() = 0;
            break;
        case 6:
            ShiftGlyphDown(glyph);
            // The target overlaps the end of the source, so the copy has to run from the back, or
            // rows would be overwritten before they are read.
            std::copy_backward(model.begin(), model.end() - 1, model.end());
            model.front() = 0;
            break;
        default:
            // One step in 400 on average clears the glyph; the others that come here change
            // nothing. Clearing more often would leave few set cells for the shifts to move.
            if (random() % 50 == 0) {
                ClearGlyph(glyph);
                model.fill(0);
            }
            break;
        }
        // Comes before the row comparison, which can only be relied on when every cell is 0 or 1.
        // ASSERT ends the test at the first mismatch, since each later step would build on it.
        for (auto cell : glyph.cells)
            ASSERT_LE(cell, 1) << "step " << step;
        ASSERT_EQ(StoredRows(glyph), model) << "step " << step;
    }
    // GlyphRowValue is compared with the model once, on the glyph that the whole run leaves
    // behind.
    for (int row = 0; row < GlyphCells::Rows; ++row)
        EXPECT_EQ(GlyphRowValue(glyph, row), model[row]);
}

} // namespace
