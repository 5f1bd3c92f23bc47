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

std::vector<std::optional<std::uint8_t>> known(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

TEST(ProgramBytesAt, ABreakpointsWordIsTheProgramsOwn)
{
    // The demo's E018: CALLR 0E03Ch (BB 11) with a breakpoint planted, then
    // E01A: MOV R8,#0040h (E6 F8 40 00).
    const std::vector<std::optional<std::uint8_t>> memory = known({0x9B, 0x10, 0xE6, 0xF8, 0x40, 0x00});
    const std::vector<PlantedBreakpoint> planted{{0xE018, 0x11BB}};
    const ProgramBytes program = programBytes(0xE018, memory, planted);
    EXPECT_EQ(program.bytes, known({0xBB, 0x11, 0xE6, 0xF8, 0x40, 0x00}));
    EXPECT_EQ(program.breakpoint, (std::vector<bool>{true, true, false, false, false, false}));
}

TEST(ProgramBytesAt, OnlyWhereTheTrapStands)
{
    const std::vector<std::optional<std::uint8_t>> memory = known({0xBB, 0x11, 0x9B, 0x10});
    // Not yet planted at E018: its bytes are the program's already. The one
    // at E01A has not handed back its word: marked, its bytes unknown.
    const std::vector<PlantedBreakpoint> planted{{0xE018, 0x11BB}, {0xE01A, std::nullopt}};
    const ProgramBytes program = programBytes(0xE018, memory, planted);
    EXPECT_EQ(program.bytes, (std::vector<std::optional<std::uint8_t>>{0xBB, 0x11, std::nullopt,
                                                                        std::nullopt}));
    EXPECT_EQ(program.breakpoint, (std::vector<bool>{false, false, true, true}));
}

TEST(ProgramBytesAt, ABreakpointHalfInTheBytes)
{
    // The bytes start at the trap word's second byte, and end at its first.
    const ProgramBytes program =
        programBytes(0xE019, known({0x10, 0x00, 0x00, 0x9B}), std::vector<PlantedBreakpoint>{
                                                                  {0xE018, 0x11BB}, {0xE01C, 0x2211}});
    EXPECT_EQ(program.bytes, known({0x11, 0x00, 0x00, 0x11}));
    EXPECT_EQ(program.breakpoint, (std::vector<bool>{true, false, false, true}));
    // Nothing to read: nothing given.
    EXPECT_TRUE(programBytes(0xE018, {}, std::vector<PlantedBreakpoint>{{0xE018, 1}}).bytes.empty());
}

} // namespace
