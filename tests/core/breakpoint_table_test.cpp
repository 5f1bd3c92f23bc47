/*
 * Checks a breakpoint table and the queue that pairs incoming saved-word reports with the commands
 * sent earlier. Table entries count from 1, so 0 can mean "none", and address 0 marks a free
 * entry. The queue is first in, first out: expect adds a command and take settles the oldest. A
 * breakpoint cleared in between is detached but keeps its place, so later reports still match
 * their own commands.
 */
#include "breakpoint_table.h"

#include <gtest/gtest.h>

namespace {

using Kind = SavedWordQueue::Outcome::Kind;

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
    // Every entry gets its own nonzero address, E002h upwards, so the table is full; entry 20
    // holds E028h.
    for (std::size_t entry = 1; entry <= kBreakpointCount; ++entry)
        table[entry].Address = static_cast<std::int32_t>(0xE000 + 2 * entry);
    EXPECT_EQ(freeBreakpointEntry(table), 0u);
    EXPECT_EQ(findBreakpoint(table, 0xE000 + 2 * 20), 20u);
}

TEST(SavedWordQueue, ReportsGoToCommandsInTheOrderTheyWereSent)
{
    SavedWordQueue queue;
    queue.expect(0xE000, 1);
    queue.expect(0xE004, 2);
    EXPECT_TRUE(queue.awaits(2));
    const auto first = queue.take();
    EXPECT_EQ(first.kind, Kind::Stored);
    EXPECT_EQ(first.entry, 1u);
    const auto second = queue.take();
    EXPECT_EQ(second.entry, 2u);
    // With both commands settled, a further report has no partner.
    EXPECT_EQ(queue.take().kind, Kind::Unmatched);
}

TEST(SavedWordQueue, ClearBeforeItsReportSendsTheClearWhenTheWordComes)
{
    SavedWordQueue queue;
    queue.expect(0xE000, 1);
    queue.expect(0xE004, 2);
    queue.detach(1);
    EXPECT_FALSE(queue.awaits(1));
    const auto first = queue.take();
    EXPECT_EQ(first.kind, Kind::SendClear);
    EXPECT_EQ(first.address, 0xE000);
    EXPECT_EQ(queue.take().entry, 2u) << "the next report still finds its own entry";
}

TEST(SavedWordQueue, SetAgainBeforeTheReportTakesOverTheWaitingCommand)
{
    SavedWordQueue queue;
    queue.expect(0xE000, 1);
    queue.detach(1);
    // Only a detached command with the same address can be taken over; the entry may change, here
    // from 1 to 3.
    EXPECT_FALSE(queue.reattach(0xE004, 3)) << "another address";
    EXPECT_TRUE(queue.reattach(0xE000, 3));
    const auto outcome = queue.take();
    EXPECT_EQ(outcome.kind, Kind::Stored);
    EXPECT_EQ(outcome.entry, 3u);
}

TEST(SavedWordQueue, ForgetsTheCommandsSentBeforeADeadline)
{
    SavedWordQueue queue;
    queue.expect(0xE000, 1, 100);
    queue.expect(0xE004, 2, 500);
    EXPECT_EQ(queue.expire(100), std::nullopt) << "sent at the deadline itself";
    EXPECT_TRUE(queue.awaits(1));
    // Only times below the deadline expire: 100 is below 101, while 500 stays queued.
    EXPECT_EQ(queue.expire(101), std::optional<std::int32_t>(0xE000));
    EXPECT_FALSE(queue.awaits(1));
    EXPECT_EQ(queue.take().entry, 2u);
}

TEST(SavedWordQueue, ForgetsTheOldestBeyondItsLimitAndDetachesAll)
{
    SavedWordQueue queue;
    // Three commands too many push out 10000h to 10002h, so 10003h is now the oldest. The modulo
    // keeps entry numbers between 1 and kBreakpointCount.
    for (std::size_t i = 0; i < SavedWordQueue::kLimit + 3; ++i)
        queue.expect(static_cast<std::int32_t>(0x10000 + i), 1 + i % kBreakpointCount);
    EXPECT_EQ(queue.take().address, 0x10003);
    queue.detachAll();
    EXPECT_EQ(queue.take().kind, Kind::SendClear);
}

} // namespace
