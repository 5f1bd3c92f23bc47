/*
 * Pins how an address is matched to a row of the source grid, including the odd cases at the
 * edges. Two tables share one row type: rowOfAddress walks down the rows in order, while
 * currentLineOfAddress also copes with lines whose addresses do not ascend. The remaining tests
 * cover the order check, the search by text and the walks used for stepping. Each test builds its
 * own small grid, whose last row is left empty because most of the walks stop before it.
 */
#include "row_walks.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A grid whose rows 1..n carry `addresses` in column 1, with the empty last
// row after them.
SourceGrid gridWith(const std::vector<std::string>& addresses)
{
    // Two rows more than there are addresses: row 0 above them and the empty last row below. Three
    // addresses give five rows, 0 to 4.
    SourceGrid grid(static_cast<int>(addresses.size()) + 2);
    // setCell takes the column first, then the row; index 0 goes to row 1.
    for (std::size_t i = 0; i < addresses.size(); ++i)
        grid.setCell(1, static_cast<int>(i) + 1, addresses[i]);
    return grid;
}

// Used by both tables, so the same grid and IP can be given to either function and the answers
// compared.
struct WalkCase
{
    const char* name;
    std::vector<std::string> addresses;
    // Signed, so that a negative IP can be a case.
    std::int32_t ip;
    // 0 means that no line was found, as source rows start at 1.
    int row;
};

// Failures name the row of the table.
void PrintTo(const WalkCase& row, std::ostream* out)
{
    *out << row.name;
}

class ShowLineWalk : public testing::TestWithParam<WalkCase>
{
};

TEST_P(ShowLineWalk, FindsTheLineHoldingTheAddress)
{
    const SourceGrid grid = gridWith(GetParam().addresses);
    EXPECT_EQ(rowOfAddress(grid, GetParam().ip), GetParam().row);
}

// Rows:                            1        2     3        4        5
const std::vector<std::string> kCode{"0E000", "", "0E004", "0E004", "0E00A"};

// The walk stops at the first row that is equal or higher and, if higher, answers the row before
// it, address or not: E006 stops at E00A in row 5 and gives 4, E002 stops at row 3 and gives the
// blank row 2. If no row stops it, the answer is the last source row but one: 4 of 5, 2 of 3, 0 of
// 1.
INSTANTIATE_TEST_SUITE_P(
    RowWalks, ShowLineWalk,
    testing::Values(WalkCase{"EqualFirstRow", kCode, 0xE000, 1},
                    WalkCase{"EqualTakesFirstOfSame", kCode, 0xE004, 3},
                    WalkCase{"EqualLast", kCode, 0xE00A, 5},
                    WalkCase{"BetweenTakesRowBeforeHigher", kCode, 0xE006, 4},
                    WalkCase{"BetweenLandsOnRowWithoutAddress", kCode, 0xE002, 2},
                    WalkCase{"BelowFirstAddress", kCode, 0x100, 0},
                    WalkCase{"BeyondLastAddress", kCode, 0xF000, 4},
                    WalkCase{"ZeroIp", kCode, 0, 0}, WalkCase{"NegativeIp", kCode, -5, 0},
                    WalkCase{"NoSourceRows", {}, 0xE000, 0},
                    WalkCase{"OneRowBeyond", {"0E000"}, 0xF000, 0},
                    WalkCase{"RowsWithoutAddress", {"", "", ""}, 0xE000, 2},
                    WalkCase{"LeadingZerosDoNotMatter", {"0012A", "0012C"}, 0x12A, 1},
                    WalkCase{"LowerAddressAfterHigher", {"0E010", "0E000", "0E020"}, 0xE008, 0}),
    RowName());

// The current line: a row whose address equals the IP wherever it stands,
// else the line whose code holds the IP; where the lines ascend, the
// walk's choices above.
class CurrentLineWalk : public testing::TestWithParam<WalkCase>
{
};

TEST_P(CurrentLineWalk, FindsTheLineHoldingTheAddress)
{
    const SourceGrid grid = gridWith(GetParam().addresses);
    EXPECT_EQ(currentLineOfAddress(grid, GetParam().ip), GetParam().row);
}

// A module body written below its procedures, as in the demo: rows 2 to 6
// hold the procedures at E032 on, rows 8 to 10 the body at E000.
// Rows:                                1   2        3        4   5        6
const std::vector<std::string> kBodyLast{"", "0E032", "0E036", "", "0E040", "0E044",
                                         // 7  8        9        10       11
                                         "", "0E000", "0E004", "0E00A", ""};

// Where the lines do not ascend, the answer is the row with the highest address not above the IP.
// E03A lies between E036 in row 3 and E040 in row 5 and gives 3, not the blank row 4; E010 gives
// row 10, the end of the body, though E032 stands far above it. For E010, E000, E020 and IP E008
// this gives row 2, where the plain walk gives 0.
INSTANTIATE_TEST_SUITE_P(
    RowWalks, CurrentLineWalk,
    testing::Values(
        // Lines in address order: as the walk.
        WalkCase{"AscendingEqualTakesFirstOfSame", kCode, 0xE004, 3},
        WalkCase{"AscendingBetweenLandsOnRowWithoutAddress", kCode, 0xE002, 2},
        WalkCase{"AscendingBetweenTakesRowBeforeHigher", kCode, 0xE006, 4},
        WalkCase{"AscendingBelowFirstAddress", kCode, 0x100, 0},
        WalkCase{"AscendingBeyondLastAddress", kCode, 0xF000, 4},
        WalkCase{"AscendingZeroIp", kCode, 0, 0},
        WalkCase{"AscendingNoSourceRows", {}, 0xE000, 0},
        WalkCase{"AscendingRowsWithoutAddress", {"", "", ""}, 0xE000, 2},
        // A body below its procedures.
        WalkCase{"BodyStartBelowProcedures", kBodyLast, 0xE000, 8},
        WalkCase{"BodyLine", kBodyLast, 0xE004, 9},
        WalkCase{"InsideABodyLine", kBodyLast, 0xE006, 9},
        WalkCase{"PastTheBodysLastLine", kBodyLast, 0xE010, 10},
        WalkCase{"ProcedureLine", kBodyLast, 0xE036, 3},
        WalkCase{"InsideAProcedureLineBeforeAComment", kBodyLast, 0xE03A, 3},
        WalkCase{"BeyondEveryAddress", kBodyLast, 0xF000, 6},
        WalkCase{"BelowEveryAddress", kBodyLast, 0x100, 0},
        WalkCase{"ZeroIp", kBodyLast, 0, 0},
        WalkCase{"EqualTakesFirstOfSame", {"0E010", "0E000", "0E010"}, 0xE010, 1},
        WalkCase{"LowerAddressAfterHigher", {"0E010", "0E000", "0E020"}, 0xE008, 2},
        WalkCase{"LeadingZerosDoNotMatter", {"0012C", "0012A"}, 0x12A, 2}),
    RowName());

TEST(RowWalks, AddressesAscend)
{
    // Equal neighbours, here E004 twice, still count as ascending, and blank rows are skipped.
    EXPECT_TRUE(addressesAscend(gridWith(kCode)));
    EXPECT_TRUE(addressesAscend(gridWith({})));
    EXPECT_TRUE(addressesAscend(gridWith({"", "0E000", "", "0E000", "0E002"})));
    // The fall from E044 in row 6 to E000 in row 8 breaks the order.
    EXPECT_FALSE(addressesAscend(gridWith(kBodyLast)));
    SourceGrid lastRowLower = gridWith({"0E010", "0E020"});
    lastRowLower.setCell(1, lastRowLower.RowCount() - 1, "0E000");
    EXPECT_TRUE(addressesAscend(lastRowLower)) << "the last row is never read";
}

TEST(RowWalks, LastRowIsNeverRead)
{
    SourceGrid grid = gridWith({"0E000", "0E002"});
    grid.setCell(1, grid.RowCount() - 1, "0E004");
    // Were the last row read, this would be an exact match in row 3; instead the IP lies beyond
    // both addresses and gives row 1.
    EXPECT_EQ(rowOfAddress(grid, 0xE004), 1);
}

TEST(RowWalks, SelectingRowZeroSelectsRowOne)
{
    SourceGrid grid = gridWith(kCode);
    // Moves the selection away from row 1 first, so the check below cannot pass on a selection
    // that was never changed.
    grid.selectRow(4);
    grid.selectRow(rowOfAddress(grid, 0));
    EXPECT_EQ(grid.selectedRow(), 1);
}

TEST(RowWalks, FirstRowWithAddressText)
{
    // Rows 3 and 4 hold the same number in different spelling, which the numeric walks would treat
    // as equal.
    const SourceGrid grid = gridWith({"0E000", "", "0E004", "e004", "0E004"});
    EXPECT_EQ(firstRowWithAddressText(grid, "0E004"), 3);
    EXPECT_EQ(firstRowWithAddressText(grid, "e004"), 4) << "text, case-sensitive";
    EXPECT_EQ(firstRowWithAddressText(grid, "E004"), std::nullopt) << "text, not number";
    EXPECT_EQ(firstRowWithAddressText(grid, ""), 2);
    EXPECT_EQ(firstRowWithAddressText(gridWith({"1", "2"}), ""), 3) << "the empty last row";
}

// nextRowAbove means a higher address, not a row further up: it looks below the given row for an
// address strictly greater than the one passed in.
TEST(RowWalks, StepWalksStopBeforeTheLastRow)
{
    // Rows 1..6; row 7 is the empty last row, whose mark is never read.
    SourceGrid grid = gridWith({"0E000", "", "0E000", "0E004", "", "0E008"});
    grid.setCell(0, 3, "B");
    grid.setCell(0, 7, "B");
    // Row 3 carries the mark; from row 4 on only row 7 has one, and that gives no result.
    EXPECT_EQ(markedRowFrom(grid, 1), 3);
    EXPECT_EQ(markedRowFrom(grid, 4), std::nullopt);
    // Rows 1 and 3 both hold E000, but only the marked one is listed.
    EXPECT_EQ(markedRowsOfAddress(grid, 0xE000), (std::vector<int>{3}));

    EXPECT_EQ(nextRowAbove(grid, 1, 0xE000), 4) << "rows without an address are passed over";
    EXPECT_EQ(nextRowAbove(grid, 4, 0xE004), 6);
    EXPECT_EQ(nextRowAbove(grid, 6, 0xE008), std::nullopt) << "the last line with code";
    EXPECT_EQ(nextRowAbove(grid, 2, 0), 3) << "from a line without code, the next with code";

    // Takes no starting row; the first address equal or higher counts, so E002 gives E004 in row
    // 4.
    EXPECT_EQ(firstRowNotBelow(grid, 0xE002), 4);
    EXPECT_EQ(firstRowNotBelow(grid, 0xE00A), std::nullopt);
}

} // namespace
