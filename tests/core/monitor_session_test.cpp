/*
 * Calls the session's bookkeeping directly, with no line and no clock. A request call starts a
 * wait, the matching arrival call ends it, and quiet ticks in between count toward giving it up. A
 * reading asks for the registers first and the memory after they arrive; the PSW report is waited
 * for separately, with a tick call of its own.
 */
#include "monitor_session.h"

#include <gtest/gtest.h>

namespace {

using Quiet = MonitorSession::QuietOutcome;

// A reading is given up on its third quiet tick in a row, whichever of its
// dumps is awaited; bytes that come in between start the count afresh.
TEST(MonitorSession, AReadingIsGivenUpOnItsThirdQuietTick)
{
    MonitorSession session;
    session.registersRequested();
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::StillWaiting);
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::StillWaiting);
    session.noteDumpBytes(); // a short dump: still awaited
    // The first of a new count; had the two ticks before the bytes been kept, this one would give
    // up.
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::StillWaiting);
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::StillWaiting);
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::GaveUpRegisters);
    EXPECT_FALSE(session.readingUnderWay());
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::StillWaiting) << "nothing awaited";

    // The same session goes on, so giving up must leave it ready for a new reading, and the tick
    // above, with nothing awaited, must not count toward this one.
    session.registersRequested();
    session.registersArrived();
    session.memoryRequested(0xE7E0);
    EXPECT_TRUE(session.WaitingForMemory);
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::StillWaiting);
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::StillWaiting);
    EXPECT_EQ(session.noteQuietDumpTick(), Quiet::GaveUpMemory);
    EXPECT_EQ(session.RequestedMemory, 0xE7E0) << "kept for the message";
}

TEST(MonitorSession, TheMemoryDumpBelongsToTheAddressAskedFor)
{
    MonitorSession session;
    session.registersRequested();
    session.registersArrived();
    session.memoryRequested(0xE000);
    // memoryArrived is told no address; it returns the one kept from memoryRequested.
    EXPECT_EQ(session.memoryArrived(), 0xE000);
    EXPECT_FALSE(session.readingUnderWay());
}

TEST(MonitorSession, APswReportThatDoesNotComeIsGivenUp)
{
    MonitorSession session;
    EXPECT_FALSE(session.noteQuietReportTick()) << "none awaited";
    session.pswRequested();
    EXPECT_FALSE(session.noteQuietReportTick());
    EXPECT_FALSE(session.noteQuietReportTick());
    EXPECT_TRUE(session.noteQuietReportTick());
    EXPECT_FALSE(session.PswRequested);
    // Asking again after giving up is allowed; the answer ends the wait, so the next quiet tick
    // reports nothing.
    session.pswRequested();
    session.pswArrived();
    EXPECT_FALSE(session.noteQuietReportTick());
}

TEST(MonitorSession, ANewConnectionAwaitsNothing)
{
    MonitorSession session;
    session.registersRequested();
    session.PendingSavedWords.expect(0xE004, 1);
    // A zeroed Dump still fills the optional, so the last check sees it emptied and not merely
    // never set.
    session.PreviousRegisters = MonitorSession::Dump{};
    session.forgetAwaited();
    EXPECT_FALSE(session.readingUnderWay());
    EXPECT_TRUE(session.PendingSavedWords.empty());
    session.forgetPreviousDumps();
    EXPECT_FALSE(session.PreviousRegisters);
}

TEST(MonitorSession, StatesTellWhetherTheProgramRunsAndTheMonitorListens)
{
    // Stepping counts as running too, and a session that is still connecting does not count as
    // listening.
    EXPECT_TRUE(programRuns(SessionState::Running));
    EXPECT_TRUE(programRuns(SessionState::Stepping));
    EXPECT_FALSE(programRuns(SessionState::Stopped));
    EXPECT_FALSE(monitorListens(SessionState::NotConnected));
    EXPECT_FALSE(monitorListens(SessionState::Connecting));
    EXPECT_TRUE(monitorListens(SessionState::Loaded));
}

} // namespace
