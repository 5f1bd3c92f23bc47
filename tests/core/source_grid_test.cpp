/*
 * Drives a SourceGrid of three text columns through writes, resizes, module loads and column
 * clears, then compares all its cells as one string per row. contents() flattens the grid for
 * these comparisons, while RecordingListener keeps the notices in order, so a test can check what
 * was told as well as what is stored. Each test that attaches a listener takes it off again with
 * nullptr at the end, because the listener is declared after the grid and so is destroyed before
 * it.
 */
#include "source_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Notes every change the grid reports.
struct RecordingListener final : SourceGrid::Listener
{
    void gridShownRowsChanged(int oldCount, int newCount) override
    {
        rowCounts.emplace_back(oldCount, newCount);
    }
    void gridCellChanged(int column, int row) override { cells.emplace_back(column, row); }
    // Ignored: no test here looks at the selected row.
    void gridSelectedRowChanged(int) override {}

    std::vector<std::pair<int, int>> rowCounts;
    std::vector<std::pair<int, int>> cells;
};

// Every cell's text, row by row, columns separated by '|'.
std::vector<std::string> contents(const SourceGrid& grid)
{
    std::vector<std::string> rows;
    for (int row = 0; row < grid.RowCount(); ++row)
        rows.push_back(grid.cell(0, row) + "|" + grid.cell(1, row) + "|" + grid.cell(2, row));
    return rows;
}

TEST(SourceGrid, CellsKeepAnyTextShortOrLongInEveryColumn)
{
    SourceGrid grid(4);
    const std::string longText(100, 'x');
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold just "a".
    const std::string withNul("a\0b", 3);
    EXPECT_TRUE(grid.setCell(0, 1, "B"));
    EXPECT_TRUE(grid.setCell(0, 2, "BB"));
    EXPECT_TRUE(grid.setCell(1, 1, "0E000"));
    EXPECT_TRUE(grid.setCell(1, 2, "1234567"));
    EXPECT_TRUE(grid.setCell(1, 3, "12345678"));
    EXPECT_TRUE(grid.setCell(2, 0, "/m/demo"));
    EXPECT_TRUE(grid.setCell(2, 3, longText));
    EXPECT_TRUE(grid.setCell(2, 1, withNul));
    // Column 3 and row 4 are each one past the end: setCell refuses them with false, and the
    // contents below show that no other cell took the text.
    EXPECT_FALSE(grid.setCell(3, 1, "x"));
    EXPECT_FALSE(grid.setCell(1, 4, "x"));
    EXPECT_EQ(contents(grid), (std::vector<std::string>{"||/m/demo", "B|0E000|" + withNul,
                                                        "BB|1234567|", "|12345678|" + longText}));
    // A lone "B" in column 0 marks its row; "BB" in row 2 does not.
    EXPECT_TRUE(grid.isMarked(1));
    EXPECT_FALSE(grid.isMarked(2));
    // The address text is read as hexadecimal, so "0E000" gives 0xE000.
    EXPECT_EQ(grid.addressOfRow(1), 0xE000);
    // The module path is the text in column 2 of row 0, the title row.
    EXPECT_EQ(grid.modulePath(), "/m/demo");

    // A long text made short again, and the other way round.
    grid.setCell(1, 3, "0E002");
    grid.setCell(0, 2, "");
    grid.setCell(1, 1, longText);
    EXPECT_EQ(contents(grid),
              (std::vector<std::string>{"||/m/demo", "B|" + longText + "|" + withNul, "|1234567|",
                                        "|0E002|" + longText}));
}

TEST(SourceGrid, ShrinkingDropsRowsAndGrowingBringsThemBackEmpty)
{
    SourceGrid grid(4);
    grid.setCell(0, 3, "BB");
    grid.setCell(1, 3, "123456789");
    grid.setCell(2, 3, "text");
    grid.setCell(2, 1, "kept");
    grid.setRowCount(3);
    // Row 3 is now past the end, and reading it gives an empty text instead of failing.
    EXPECT_EQ(grid.cell(2, 3), "");
    grid.setRowCount(5);
    EXPECT_EQ(contents(grid), (std::vector<std::string>{"||", "||kept", "||", "||", "||"}));
}

TEST(SourceGrid, SourceLinesFillRowsFromOneAndEmptyTheRestOfTheColumn)
{
    SourceGrid grid(6);
    RecordingListener listener;
    grid.setListener(&listener);
    grid.setCell(2, 0, "/m/a");
    grid.setCell(2, 5, "old");
    grid.setCell(1, 2, "0E000");

    // Line n lands in row n, so row 0 keeps the path. The four lines fill rows 1 to 4, "old" in
    // row 5 is emptied, and the address column stays as it was.
    grid.setSourceLines(TextLines::split("first\r\nsecond\n\nfourth"));
    EXPECT_EQ(contents(grid), (std::vector<std::string>{"||/m/a", "||first", "|0E000|second", "||",
                                                        "||fourth", "||"}));
    // Row 3 is among the five although it was empty before and after.
    EXPECT_EQ(listener.cells.size(), 3u + 5u) << "three writes, then the five source rows";

    // A line written over, and written back as it was.
    grid.setCell(2, 1, "changed");
    // An empty text must also replace the line, not let the module's "fourth" show through again.
    grid.setCell(2, 4, "");
    EXPECT_EQ(grid.cell(2, 1), "changed");
    EXPECT_EQ(grid.cell(2, 4), "");
    grid.setCell(2, 1, "first");
    EXPECT_EQ(grid.cell(2, 1), "first");

    // More lines than rows: the grid grows to hold them.
    listener.rowCounts.clear();
    grid.setSourceLines(TextLines::split("1\n2\n3\n4\n5\n6\n7\n"));
    EXPECT_EQ(grid.RowCount(), 8);
    // Seven lines and the title need eight rows. The growth comes as one notice, not one per added
    // row.
    EXPECT_EQ(listener.rowCounts, (std::vector<std::pair<int, int>>{{6, 8}}));
    EXPECT_EQ(grid.cell(2, 7), "7");
    EXPECT_EQ(grid.cell(2, 4), "4") << "the earlier write is gone with its module";
    EXPECT_EQ(grid.modulePath(), "/m/a");

    // Shrinking cuts the lines off; growing again shows none of them.
    grid.setRowCount(3);
    grid.setRowCount(8);
    EXPECT_EQ(grid.cell(2, 2), "2");
    EXPECT_EQ(grid.cell(2, 3), "");
    grid.setListener(nullptr);
}

// The grid never shrinks, but what a view shows ends with the empty row
// after the module's lines.
TEST(SourceGrid, ShowsTheLinesAndOneEmptyRowNotTheRowsOfAnEarlierModule)
{
    SourceGrid grid;
    RecordingListener listener;
    grid.setListener(&listener);
    EXPECT_EQ(grid.shownRowCount(), SourceGrid::kInitialRowCount) << "no module yet: every row";

    // The final line end opens no eleventh line, so the shown rows are 1 + 10 + 1 = 12, down from
    // 25.
    grid.setSourceLines(TextLines::split("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"));
    // Adds a row to the grid but sends no row notice, since the shown end follows the texts and
    // not the row count.
    grid.addRow();
    EXPECT_EQ(grid.RowCount(), 26);
    EXPECT_EQ(grid.shownRowCount(), 12) << "title, ten lines, one empty row";
    EXPECT_EQ(listener.rowCounts, (std::vector<std::pair<int, int>>{{25, 12}}));

    listener.rowCounts.clear();
    grid.setSourceLines(TextLines::split("a\nb\n"));
    grid.addRow();
    EXPECT_EQ(grid.RowCount(), 27) << "the grid never shrinks";
    EXPECT_EQ(grid.shownRowCount(), 4);
    EXPECT_EQ(listener.rowCounts, (std::vector<std::pair<int, int>>{{12, 4}}));

    // A text written below the lines (a listing that names a later line)
    // is shown, with the empty row after it.
    grid.setCell(1, 6, "0E000");
    // Row 6 is the last with text: rows 0 to 6 and one empty row make eight.
    EXPECT_EQ(grid.shownRowCount(), 8);
    grid.setCell(1, 2, "0E002");
    grid.setCell(2, 0, "/m/b");
    // Rows 2 and 0 lie above the shown end, so writing there does not move it.
    EXPECT_EQ(grid.shownRowCount(), 8);
    grid.setListener(nullptr);
}

// Addresses written at once land as setCell would put them one by one, and
// the grid tells only of the rows a text below the shown ones adds.
TEST(SourceGrid, AddressesWrittenAtOnceLandAsOneByOne)
{
    SourceGrid grid;
    grid.setSourceLines(TextLines::split("a\nb\nc\n"));
    grid.addRow();
    RecordingListener listener;
    grid.setListener(&listener);
    // Covers a row written twice, the title row, rows -1 and 30 outside the grid's 26, a row below
    // the lines with non-ASCII text, and an empty text.
    const std::vector<std::pair<std::int32_t, std::string>> addresses = {
        {2, "0E004"}, {0, "00000"}, {-1, "0E008"}, {30, "0E00C"}, {2, "0E010"},
        {9, "\xC3\x84\xC3\x96\xC3\x9C"}, {3, ""}};
    // The grid calls this function with a writer, and each call of the writer stores one address.
    grid.setAddresses([&addresses](const auto& write) {
        for (const auto& [row, text] : addresses)
            write(row, text);
    });
    SourceGrid oneByOne;
    oneByOne.setSourceLines(TextLines::split("a\nb\nc\n"));
    oneByOne.addRow();
    for (const auto& [row, text] : addresses)
        oneByOne.setCell(SourceGrid::kAddressColumn, row, text);

    EXPECT_EQ(contents(grid), contents(oneByOne));
    EXPECT_EQ(grid.cell(1, 2), "0E010") << "the later one";
    EXPECT_EQ(grid.shownRowCount(), oneByOne.shownRowCount());
    EXPECT_EQ(grid.shownRowCount(), 11) << "down to the empty row after row 9";
    // No cell is reported, so a listener learns of this batch only through the one change from 5
    // to 11 shown rows.
    EXPECT_TRUE(listener.cells.empty());
    EXPECT_EQ(listener.rowCounts, (std::vector<std::pair<int, int>>{{5, 11}}));
    grid.setListener(nullptr);
}

TEST(SourceGrid, ClearColumnEmptiesRowsFromOneAndTellsOfEachChange)
{
    SourceGrid grid(4);
    grid.setCell(1, 0, "title");
    grid.setCell(1, 1, "0E000");
    grid.setCell(1, 3, "a long address text");
    // Attached after the setup writes, so that only the clearing is recorded.
    RecordingListener listener;
    grid.setListener(&listener);
    grid.clearColumn(1);
    EXPECT_EQ(contents(grid), (std::vector<std::string>{"|title|", "||", "||", "||"}));
    // Row 2 was empty already and is not reported, unlike the unchanged empty row in
    // setSourceLines.
    EXPECT_EQ(listener.cells, (std::vector<std::pair<int, int>>{{1, 1}, {1, 3}}));
    grid.setListener(nullptr);
}

} // namespace
