// The board's side of a recorded session, on the board model's own time.
#include "board_replay.h"
#include "board_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A run that the board model cannot have played itself (it was never sent
// an image): a PSW request and its answer, a run and a stop while running,
// then the line going away.
ReplayScript script()
{
    // Numbers in front are lines of the trace. An answer also holds how many writes come before it
    // and its delay in microseconds from the last of them: the stop follows the second write by
    // 1.5 seconds. The entry without bytes is the line going away.
    ReplayScript s;
    s.writes = {{10, {'P'}}, {12, {'S'}}};
    s.answers = {{11, {'P', 0x12, 0x34, 0x00}, false, 1, 20'000},
                 {13, {'I', 0x00, 0xE0, 0x36}, false, 2, 1'500'000},
                 {14, {}, true, 2, 1'600'000}};
    return s;
}

struct ReplayedBoard
{
    explicit ReplayedBoard(bool strict = false)
        : replay(script(), board, strict, [this](const std::string& line) { log.push_back(line); })
    {
    }
    // The board and the log stand before the replay because its constructor is given the board and
    // a callback that writes to the log.
    BoardModel board;
    std::vector<std::string> log;
    BoardReplay replay;
};

TEST(BoardReplay, AnswersAsRecordedEachAfterItsDelayFromTheCommand)
{
    ReplayedBoard b;
    // Nothing is due before the PC has sent its first command.
    EXPECT_EQ(b.replay.nextWakeUs(), std::nullopt);
    b.replay.receive(Bytes{'P'}, 1'000'000);
    EXPECT_EQ(b.replay.nextWakeUs(), 1'020'000);
    // One microsecond before the answer's time of 1'000'000 + 20'000.
    EXPECT_THAT(b.replay.takeOutput(1'019'999, SIZE_MAX), testing::IsEmpty());
    EXPECT_EQ(b.replay.takeOutput(1'020'000, SIZE_MAX), (Bytes{'P', 0x12, 0x34, 0x00}));

    // The run is answered by nothing; the stop goes out at its time after it.
    b.replay.receive(Bytes{'S'}, 2'000'000);
    EXPECT_THAT(b.replay.takeOutput(3'000'000, SIZE_MAX), testing::IsEmpty());
    EXPECT_EQ(b.replay.takeOutput(3'500'000, SIZE_MAX), (Bytes{'I', 0x00, 0xE0, 0x36}));
    EXPECT_FALSE(b.replay.takeLineGone());
    // The time for the line to go, 2'000'000 + 1'600'000. It brings no bytes; only takeLineGone()
    // tells of it, and asking clears it.
    EXPECT_THAT(b.replay.takeOutput(3'600'000, SIZE_MAX), testing::IsEmpty());
    EXPECT_TRUE(b.replay.takeLineGone());
    EXPECT_FALSE(b.replay.takeLineGone()) << "once";
    EXPECT_TRUE(b.replay.finished());
    EXPECT_FALSE(b.replay.departed());
    EXPECT_THAT(b.log, testing::ElementsAre("replay: the line goes away, as at line 14"));
}

TEST(BoardReplay, ACommandInPiecesIsTheSameCommand)
{
    ReplayedBoard b;
    // Both commands come in one call, so the bytes are matched and not the calls. Both delays
    // count from the same moment, which puts the stop at 2'500'000.
    b.replay.receive(Bytes{'P', 'S'}, 1'000'000);
    EXPECT_EQ(b.replay.takeOutput(2'600'000, SIZE_MAX),
              (Bytes{'P', 0x12, 0x34, 0x00, 'I', 0x00, 0xE0, 0x36}));
    EXPECT_FALSE(b.replay.departed());
}

TEST(BoardReplay, ADepartureIsLoggedWithItsLineAndTheBoardGoesOnAsItsOwnMonitor)
{
    ReplayedBoard b;
    b.replay.receive(Bytes{'P'}, 1'000'000);
    // Comes 10'000 microseconds before the answer to "P" is due, so that answer is still waiting
    // when the replay departs.
    b.replay.receive(Bytes{'X', 'Y'}, 1'010'000);
    EXPECT_TRUE(b.replay.departed());
    EXPECT_FALSE(b.replay.stopRequested());
    EXPECT_THAT(b.log, testing::ElementsAre("replay departs at line 12: the PC sent 58 where the "
                                            "trace shows 53; going on as the board's own "
                                            "monitor"));
    EXPECT_THAT(b.replay.takeOutput(5'000'000, SIZE_MAX), testing::IsEmpty())
        << "the recorded answers are dropped; the model, still in its bootstrap loader, "
           "says nothing to these bytes";
}

TEST(BoardReplay, StrictItAsksToStopWhereTheTraceEnds)
{
    ReplayedBoard b(true);
    // "P" and "S" match the two recorded writes, and "V", 56 in hex, finds none left to be
    // compared with.
    b.replay.receive(Bytes{'P', 'S', 'V'}, 1'000'000);
    EXPECT_TRUE(b.replay.stopRequested());
    EXPECT_THAT(b.log,
                testing::ElementsAre("replay departs at the trace's end, after line 12: the PC "
                                     "sent 56 where the trace shows nothing more; stopping "
                                     "(--replay-strict)"));
}

TEST(BoardReplay, ATraceOfNoRunIsRefused)
{
    std::string error;
    // This source file serves as a file that can be read but holds no trace.
    EXPECT_EQ(loadReplayScript(sourcePath("tests/board/board_replay_test.cpp"), error),
              std::nullopt);
    EXPECT_THAT(error, testing::HasSubstr("holds no run"));
    EXPECT_EQ(loadReplayScript("/nonexistent/trace", error), std::nullopt);
    EXPECT_EQ(error, "cannot read the trace /nonexistent/trace");
    // A real trace shows that the refusals above do not come from a loader that refuses
    // everything.
    ASSERT_TRUE(loadReplayScript(sourcePath("tests/replays/step.trace"), error)) << error;
}

} // namespace
