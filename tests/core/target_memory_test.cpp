#include "target_memory.h"

#include "row_name.h"

#include <gtest/gtest.h>

namespace {

struct PlanCase
{
    const char* name;
    std::vector<AddressRange> ranges;
    std::vector<std::uint32_t> dumps;
};

class DumpPlan : public testing::TestWithParam<PlanCase>
{
};

TEST_P(DumpPlan, AsksForEachDumpOnceInTheOrderFirstNeeded)
{
    EXPECT_EQ(plannedDumps(GetParam().ranges), GetParam().dumps);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DumpPlan,
    testing::Values(
        PlanCase{"Nothing", {}, {}},
        PlanCase{"EmptyRange", {{0xF600, 0}}, {}},
        PlanCase{"OneWord", {{0xF602, 2}}, {0xF600}},
        PlanCase{"SharedDump", {{0xF600, 2}, {0xF602, 2}, {0xF610, 16}}, {0xF600}},
        PlanCase{"WordAcrossABound", {{0xF61F, 2}}, {0xF600, 0xF620}},
        // The demo's watches, the stack from SP (FBFE) to STKUN, a 256-byte
        // window at F600 and the system registers: the window's first dump
        // is the watches'.
        PlanCase{"DemoPanels",
                 {{0xF600, 2}, {0xF602, 2}, {0xFE00, 32}, {0xFBFE, 2}, {0xF600, 256}},
                 {0xF600, 0xFE00, 0xFBE0, 0xF620, 0xF640, 0xF660, 0xF680, 0xF6A0, 0xF6C0, 0xF6E0}},
        PlanCase{"WrapsAtTheTopOfTheAddressSpace", {{0xFFFFF0, 0x30}}, {0xFFFFE0, 0x0}},
        PlanCase{"AddressAboveTwentyFourBits", {{0x1F600, 2}, {0x101F600, 2}}, {0x1F600}}),
    RowName());

TEST(DumpPlan, ARangeLongerThanMemoryIsCutToIt)
{
    const std::vector<std::uint32_t> dumps = plannedDumps(std::vector<AddressRange>{{0x10, 0xFFFFFFFFu}});
    EXPECT_EQ(dumps.size(), (kAddressMask + 1) / kDumpBytes);
    EXPECT_EQ(dumps.front(), 0u);
}

// A dump as the monitor sends it for memory holding `bytes` from its start.
std::array<std::uint8_t, kDumpBytes> dumpOf(const std::vector<std::uint8_t>& bytes)
{
    std::array<std::uint8_t, kDumpBytes> dump{};
    for (std::size_t k = 0; k < bytes.size() && k < kDumpBytes; ++k)
        dump[k ^ 1] = bytes[k];
    return dump;
}

TEST(DumpedMemory, PutsDumpsTogetherInMemoryOrder)
{
    DumpedMemory memory;
    // The demo after a round: Counter 0001 at F600, Pattern 0080 at F602.
    memory.add(0xF600, dumpOf({0x01, 0x00, 0x80, 0x00}));
    EXPECT_EQ(memory.byteAt(0xF600), 0x01);
    EXPECT_EQ(memory.byteAt(0xF601), 0x00);
    EXPECT_EQ(memory.byteAt(0xF602), 0x80);
    EXPECT_FALSE(memory.byteAt(0xF620));
    EXPECT_TRUE(memory.covers({0xF600, 32}));
    EXPECT_FALSE(memory.covers({0xF61F, 2}));
    EXPECT_FALSE(memory.allBytes(0xF61F, 2));
    memory.add(0xF620, dumpOf({0xAA}));
    EXPECT_EQ(memory.allBytes(0xF61F, 2), (std::vector<std::uint8_t>{0x00, 0xAA}));
    // A later dump replaces the bytes it covers.
    memory.add(0xF600, dumpOf({0x02}));
    EXPECT_EQ(memory.byteAt(0xF600), 0x02);
    const std::array<std::uint8_t, kDumpBytes> raw = dumpOf({1, 2, 3, 4});
    EXPECT_EQ(memoryOrder(raw)[0], 1);
    EXPECT_EQ(memoryOrder(raw)[3], 4);
}

} // namespace
