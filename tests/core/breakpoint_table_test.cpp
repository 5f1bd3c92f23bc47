/*
 * Exercises the search for a free entry and the lookup by address on one table: entries count from
 * 1, address 0 marks a free one, and a result of 0 means none.
 */
#include "breakpoint_table.h"

#include <gtest/gtest.h>

namespace {


TEST(BreakpointTable, LowestFreeEntryFirstAndZeroIsNeverFound)
{
    BreakpointTable table;
    EXPECT_EQ(freeBreakpointEntry(table), 1u);
    EXPECT_EQ(findBreakpoint(table, 0), 0u) << "a free entry is not a breakpoint at 0";
    table[1].Address = 0xE000;
    table[2].Address = 0xE004;
    table[3].Address = 0xE008;
    EXPECT_EQ(findBreakpoint(table, 0xE004), 2u);
    table[2].Address = 0;
    EXPECT_EQ(freeBreakpointEntry(table), 2u) << "a cleared entry is reused first";
    // Entry 20 gets E028h, looked up below.
    for (std::size_t entry = 1; entry <= kBreakpointCount; ++entry)
        table[entry].Address = static_cast<std::int32_t>(0xE000 + 2 * entry);
    EXPECT_EQ(freeBreakpointEntry(table), 0u);
    EXPECT_EQ(findBreakpoint(table, 0xE000 + 2 * 20), 20u);
}

} // namespace
