/*
 * Checks how a 32-byte dump becomes text, once as sixteen registers and once as four memory lines
 * of eight bytes. Both readings start from the same counting pattern, in which nearly every byte
 * tells its own index, so a swapped or shifted byte shows in the text. The registers take the
 * bytes as they come, while the memory lines exchange the two bytes of each word.
 */
#include "dump_view.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

namespace {

std::array<std::uint8_t, 32> countingDump()
{
    // 12 34 56 78 9A BC DE F0, then bytes that count on from 08h.
    std::array<std::uint8_t, 32> dump{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (std::size_t i = 8; i < dump.size(); ++i)
        dump[i] = static_cast<std::uint8_t>(i);
    return dump;
}

TEST(DumpView, RegistersReadHighByteFirst)
{
    auto dump = countingDump();
    dump[30] = 0xAB;
    dump[31] = 0xCD;
    const auto texts = registerTexts(dump);
    EXPECT_EQ(texts[0], "1234");
    EXPECT_EQ(texts[3], "DEF0");
    EXPECT_EQ(texts[4], "0809");
    EXPECT_EQ(texts[15], "ABCD");
}

TEST(DumpView, MemoryLinesSwapEachWordIntoMemoryOrder)
{
    const auto dump = countingDump();
    EXPECT_EQ(memoryLine(0xE000, 0, dump), "00E000: 34 12 78 56 BC 9A F0 DE");
    EXPECT_EQ(memoryLine(0xE000, 1, dump), "00E008: 09 08 0B 0A 0D 0C 0F 0E");
    EXPECT_EQ(memoryLine(0xE000, 3, dump), "00E018: 19 18 1B 1A 1D 1C 1F 1E");
    EXPECT_EQ(memoryLine(0xE000, 0, dump).size(), 31u);
    EXPECT_EQ(memoryDumpIndex(0, 0), 1);
    EXPECT_EQ(memoryDumpIndex(3, 7), 30);
}

struct LabelCase
{
    const char* name;
    std::int32_t address;
    std::array<std::string, 4> labels;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of LabelCase.
void PrintTo(const LabelCase& row, std::ostream* out)
{
    *out << row.name;
}

class MemoryLabels : public testing::TestWithParam<LabelCase>
{
};

TEST_P(MemoryLabels, HaveAtLeastSixDigits)
{
    const auto dump = countingDump();
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(memoryLine(GetParam().address, line, dump).substr(0, GetParam().labels[0].size()),
                  GetParam().labels[static_cast<std::size_t>(line)])
            << "line " << line;
}

// A negative address prints as zeros, so from -8 the first two lines, at -8 and 0, carry the same
// label. Seven digits widen the label and are not cut.
INSTANTIATE_TEST_SUITE_P(
    DumpView, MemoryLabels,
    testing::Values(LabelCase{"Zero", 0, {"000000:", "000008:", "000010:", "000018:"}},
                    LabelCase{"MinusEight", -8, {"000000:", "000000:", "000008:", "000010:"}},
                    LabelCase{
                        "SevenDigits", 0x1E00000, {"1E00000:", "1E00008:", "1E00010:", "1E00018:"}},
                    LabelCase{"Stack", 0xFDE0, {"00FDE0:", "00FDE8:", "00FDF0:", "00FDF8:"}}),
    RowName());

TEST(DumpView, AreaAddressesArePaddedToSixAndChangesFound)
{
    EXPECT_EQ(areaAddressText(0xE7E0), "00E7E0");
    EXPECT_EQ(areaAddressText(0), "000000");
    EXPECT_EQ(areaAddressText(0x1234567), "1234567");
    auto before = countingDump();
    auto after = before;
    after[0] = 0;
    after[31] = 0;
    EXPECT_EQ(changedDumpBytes(before, after), (std::vector<int>{0, 31}));
}

} // namespace
