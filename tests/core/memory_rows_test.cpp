/*
 * Checks how memoryRows lays a stretch of memory out as rows of cells, shown as single bytes or as
 * words with the low byte first. Most tests pass a window whose bytes count up, so the expected
 * text follows from a cell's offset; one takes its bytes from DumpedMemory instead, to cover the
 * way from dumps to cells. Marks come from two further inputs: an earlier reading to compare with,
 * and one breakpoint flag per byte.
 */
#include "memory_rows.h"

#include "target_memory.h"

#include <gtest/gtest.h>

namespace {

// The byte at offset k holds first + k, wrapping at 256. With first 0 each byte equals the low
// byte of its offset, so offset 0x41 shows "41".
std::vector<std::optional<std::uint8_t>> window(std::uint8_t first)
{
    std::vector<std::optional<std::uint8_t>> bytes;
    for (std::uint32_t k = 0; k < kMemoryWindowBytes; ++k)
        bytes.push_back(static_cast<std::uint8_t>(first + k));
    return bytes;
}

std::vector<std::string> textsOf(const MemoryRow& row)
{
    std::vector<std::string> texts;
    for (const MemoryCell& cell : row.cells)
        texts.push_back(cell.text);
    return texts;
}

TEST(MemoryRows, SixteenRowsOfBytesWithTheirCharacters)
{
    const std::vector<MemoryRow> rows =
        memoryRows(0xF600, window(0x00), {}, MemoryCellFormat::Bytes);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0].label, "00F600");
    EXPECT_EQ(rows[4].address, 0xF640u);
    ASSERT_EQ(rows[4].cells.size(), 16u);
    EXPECT_EQ(rows[4].cells[1].text, "41");
    EXPECT_EQ(rows[4].cells[1].address, 0xF641u);
    // Row 4 covers the values 40 to 4F, which are the characters @ to O.
    EXPECT_EQ(rows[4].characters, "@ABCDEFGHIJKLMNO");
    EXPECT_EQ(rows[0].characters, "................");
    // The row's last byte is 7F, a control character, so it shows as a dot like the values below
    // 20 in row 0.
    EXPECT_EQ(rows[7].characters, "pqrstuvwxyz{|}~.");
    for (const MemoryRow& row : rows)
        for (const MemoryCell& cell : row.cells)
            EXPECT_FALSE(cell.changed || cell.breakpoint);
}

TEST(MemoryRows, WordsReadAsTheirValues)
{
    // The demo's Counter 0001 and Pattern 0080 at F600, low bytes first.
    std::vector<std::optional<std::uint8_t>> bytes = window(0);
    bytes[0] = 0x01;
    bytes[1] = 0x00;
    bytes[2] = 0x80;
    bytes[3] = 0x00;
    bytes[5] = std::nullopt;
    const std::vector<MemoryRow> rows = memoryRows(0xF600, bytes, {}, MemoryCellFormat::Words);
    ASSERT_EQ(rows[0].cells.size(), 8u);
    EXPECT_EQ(textsOf(rows[0]), (std::vector<std::string>{"0001", "0080", "??04", "0706", "0908",
                                                          "0B0A", "0D0C", "0F0E"}));
    EXPECT_EQ(rows[0].cells[2].address, 0xF604u);
    EXPECT_EQ(rows[0].characters.substr(4, 2), ". ");
}

TEST(MemoryRows, ChangedBytesAndBreakpointsAreMarked)
{
    const std::vector<std::optional<std::uint8_t>> before = window(0);
    std::vector<std::optional<std::uint8_t>> after = before;
    // Offset 0x11 is row 1, column 1. Shown as words, it is the high half of that row's first
    // cell, so one changed byte is enough to mark the whole word.
    after[0x11] = 0xFF;
    std::vector<bool> breakpoint(kMemoryWindowBytes, false);
    // Both bytes of the word are flagged, which gives two marked cells in the byte view and one in
    // the word view.
    breakpoint[0x20] = breakpoint[0x21] = true;
    const std::vector<MemoryRow> bytes =
        memoryRows(0xE000, after, before, MemoryCellFormat::Bytes, breakpoint);
    EXPECT_TRUE(bytes[1].cells[1].changed);
    EXPECT_FALSE(bytes[1].cells[0].changed);
    EXPECT_TRUE(bytes[2].cells[0].breakpoint);
    EXPECT_TRUE(bytes[2].cells[1].breakpoint);
    EXPECT_FALSE(bytes[2].cells[2].breakpoint);
    const std::vector<MemoryRow> words =
        memoryRows(0xE000, after, before, MemoryCellFormat::Words, breakpoint);
    EXPECT_TRUE(words[1].cells[0].changed);
    EXPECT_FALSE(words[1].cells[1].changed);
    EXPECT_TRUE(words[2].cells[0].breakpoint);
    EXPECT_FALSE(words[2].cells[1].breakpoint);
}

// The window shows the program's own bytes where a breakpoint is planted,
// as the session's readings give them, and marks them.
TEST(MemoryRows, FromDumpsWithABreakpointPlanted)
{
    DumpedMemory memory;
    std::array<std::uint8_t, kDumpBytes> dump{};
    // E018 holds the program's own BB 11 (sent high byte first: 11 BB); the
    // same word 10 9B stands in the other dumps.
    dump[0x18] = 0x10;
    dump[0x19] = 0x9B;
    // The same dump goes in at each planned start, so the word at offset 0x18 comes back every 32
    // bytes. The add at E000 below has to come after this loop: it replaces the first dump, and in
    // the other order the loop would overwrite it.
    for (const std::uint32_t start : plannedDumps(std::vector<AddressRange>{{0xE000, 256}}))
        memory.add(start, dump);
    dump[0x18] = 0x11;
    dump[0x19] = 0xBB;
    memory.add(0xE000, dump);
    std::vector<bool> breakpoint(kMemoryWindowBytes, false);
    breakpoint[0x18] = breakpoint[0x19] = true;
    const std::vector<MemoryRow> rows = memoryRows(0xE000, memory.bytes(0xE000, kMemoryWindowBytes),
                                                   {}, MemoryCellFormat::Words, breakpoint);
    // Row 1 starts at E010 and each cell is two bytes wide, so cell 4 stands at E018. The cell
    // checked in row 3 is E038, the same place in the next dump.
    EXPECT_EQ(rows[1].cells[4].text, "11BB");
    EXPECT_TRUE(rows[1].cells[4].breakpoint);
    // The same word in the other dumps is no breakpoint of the list.
    EXPECT_EQ(rows[3].cells[4].text, "109B");
    EXPECT_FALSE(rows[3].cells[4].breakpoint);
}

TEST(MemoryRows, PagesAndAShortReading)
{
    EXPECT_EQ(nextMemoryPage(0xF600), 0xF700u);
    EXPECT_EQ(previousMemoryPage(0xF600), 0xF500u);
    // Pages are 256 bytes apart and addresses wrap at 24 bits: 0x80 - 0x100 becomes FFFF80, and
    // the next page from there is 0x80 again.
    EXPECT_EQ(previousMemoryPage(0x80), 0xFFFF80u);
    EXPECT_EQ(nextMemoryPage(0xFFFF80), 0x80u);
    const std::vector<std::optional<std::uint8_t>> five{1, 2, 3, 4, 5};
    const std::vector<MemoryRow> rows = memoryRows(0xFFFFFE, five, {}, MemoryCellFormat::Words);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(textsOf(rows[0]), (std::vector<std::string>{"0201", "0403", "05"}));
    EXPECT_EQ(rows[0].cells[1].address, 0u);
    EXPECT_TRUE(memoryRows(0, {}, {}, MemoryCellFormat::Bytes).empty());
}

} // namespace
