// Reading a protocol trace back, and what a replay holds each side to.
#include "replay_script.h"
#include "row_name.h"
#include "trace_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = TraceEvent::Kind;

// Feeds the text to readTrace through a string stream, so line numbers in the results count from 1
// at the start of `text`.
TraceFile readText(const std::string& text)
{
    std::istringstream in(text);
    return readTrace(in);
}

// A short run as the debugger writes it today: a box closed, a dialog's
// answer, reads with their delays, a message of several lines.
const std::string kTrace =
    "=== tarvik-debugger 0.1.0, trace begun 2027-01-04 22:37:19 UTC\n"
    "    module: /home/ann/demo.mod\n"
    "    port:   COM1 = /dev/ttyUSB0\n"
    "    line settings: read back from the device at each open\n"
    "    0.100373  action       SpeedButton1Click\n"
    "    0.100400  dialog       /home/ann/demo.mod\n"
    "    1.001651  action       SpeedButton6Click: connect, port COM1 = /dev/ttyUSB0, module m\n"
    "    1.001743  message      Reset Target to activate the bootstraploader!\n"
    "    1.503796  answered     OK\n"
    "    1.503800  open         /dev/ttyUSB0, line settings read back: 38400 baud 8N1\n"
    "    1.503852  PC -> board  00  bootstrap\n"
    "    1.513891  board -> PC  D5  bootstrap, 10.0 ms after the last write\n"
    "    4.001930  action       Key: F10\n"
    "    4.002051  PC -> board  42 00 E0 04  set breakpoint 00E004\n"
    "    4.029588  board -> PC  42 00 E1 E6  saved word E1E6, 27.5 ms after the last write\n"
    "    4.180061  board -> PC  49 00 E0 04  stop report I (Breakpoint) at 00E004\n"
    "    4.330000  board -> PC  50 00 00 00  PSW 0000, 328.0 ms after the last write, none yet "
    "at 228.0 ms\n"
    "    4.400000  question     The program runs with breakpoints [Break first | Exit anyway]\n"
    "    4.500000  chose        Break first\n"
    "    4.528251  line gone    \n"
    "    4.528307  close        \n"
    "    4.528451  message      The connection on COM1 was lost.\n"
    "                           Second line\n"
    "                           \n"
    "                           Fourth line\n";

TEST(TraceReader, ReadsTheHeaderAndEveryKindOfLine)
{
    const TraceFile file = readText(kTrace);
    EXPECT_THAT(file.problems, testing::IsEmpty());
    ASSERT_EQ(file.runs.size(), 1u);
    const TraceRun& run = file.runs[0];
    EXPECT_EQ(run.version, "tarvik-debugger 0.1.0");
    EXPECT_EQ(run.modulePath, "/home/ann/demo.mod");
    EXPECT_EQ(run.portName, "COM1");
    EXPECT_EQ(run.device, "/dev/ttyUSB0");
    std::vector<Kind> kinds;
    for (const TraceEvent& event : run.events)
        kinds.push_back(event.kind);
    // The trace has 25 lines: four of header and three that continue the last message, which
    // leaves these 18 events. The indexes used below count in this list, so a line added to kTrace
    // shifts them.
    EXPECT_THAT(kinds,
                testing::ElementsAre(Kind::Action, Kind::Dialog, Kind::Action, Kind::Message,
                                     Kind::MessageClosed, Kind::Open, Kind::Sent, Kind::Received,
                                     Kind::Action, Kind::Sent, Kind::Received, Kind::Received,
                                     Kind::Received, Kind::Question, Kind::Chosen, Kind::LineGone,
                                     Kind::Close, Kind::Message));
    EXPECT_EQ(run.events[14].text, "Break first");
    const TraceEvent& connect = run.events[2];
    // Lines are counted over the whole text, header included: four header lines, two events, then
    // this one.
    EXPECT_EQ(connect.line, 7);
    // Seconds with six decimals become whole microseconds: 1.001651 is 1001651.
    EXPECT_EQ(connect.timeUs, 1'001'651);
    // An action is split at its colon: the part before it is the text, the part after it the
    // detail.
    EXPECT_EQ(connect.text, "SpeedButton6Click");
    EXPECT_EQ(connect.detail, "connect, port COM1 = /dev/ttyUSB0, module m");
    EXPECT_EQ(run.events[1].text, "/home/ann/demo.mod");
    EXPECT_EQ(run.events[8].detail, "F10");

    const TraceEvent& saved = run.events[10];
    EXPECT_EQ(saved.bytes, (Bytes{0x42, 0x00, 0xE1, 0xE6}));
    EXPECT_EQ(saved.text, "saved word E1E6") << "the delay is taken off the meaning";
    // The 27.5 ms of the line's ending, in microseconds. noneYetUs stays empty because the line
    // names no earlier look in vain.
    EXPECT_EQ(saved.afterWriteUs, 27'500);
    EXPECT_EQ(saved.noneYetUs, std::nullopt);
    EXPECT_EQ(run.events[11].afterWriteUs, std::nullopt) << "a line without it, as older traces";
    EXPECT_EQ(run.events[12].text, "PSW 0000");
    EXPECT_EQ(run.events[12].afterWriteUs, 328'000);
    EXPECT_EQ(run.events[12].noneYetUs, 228'000);
    // Continuation lines are joined with line breaks and without their indent; the blank one stays
    // as an empty line.
    EXPECT_EQ(run.events.back().text,
              "The connection on COM1 was lost.\nSecond line\n\nFourth line");
}

TEST(TraceReader, KeepsEachRunAndNamesTheLinesItCannotRead)
{
    const TraceFile file =
        readText("    0.1  action       Before\n" + kTrace +
                 "    5.000000  board -> PC  4G  bad hex\n"
                 "    5.000000  sideways     what\n"
                 "just words\n"
                 "=== tarvik-debugger 0.2.0, trace begun 2027-01-05 08:00:00 UTC\n"
                 "    module: none given at start\n"
                 "    port:   COM3 = no port\n"
                 "    0.500000  action       SpeedButton7Click\n");
    ASSERT_EQ(file.runs.size(), 2u);
    EXPECT_EQ(file.runs[1].headerLine, 30);
    // "none given at start" and, below, "no port" are words for a missing value and are read as
    // empty strings.
    EXPECT_EQ(file.runs[1].modulePath, "");
    EXPECT_EQ(file.runs[1].device, "");
    ASSERT_EQ(file.runs[1].events.size(), 1u);
    EXPECT_THAT(file.problems,
                testing::ElementsAre(testing::StartsWith("line 1: "),
                                     testing::StartsWith("line 27: the bytes are not hex"),
                                     testing::StartsWith("line 28: no such kind of line"),
                                     testing::StartsWith("line 29: not a trace line")));
}

TEST(ReplayScript, AnAnswerIsDueAfterTheBytesBeforeItWithItsDelay)
{
    const ReplayScript script = replayScriptOf(readText(kTrace).runs[0]);
    ASSERT_EQ(script.writes.size(), 2u);
    EXPECT_EQ(script.writes[1].line, 14);
    EXPECT_EQ(script.sentBytes(), 5u);
    // Four received lines and the lost line make the five answers. Each is placed by the number of
    // bytes the PC has sent before it: D5 comes after the first byte, the saved word after all
    // five.
    ASSERT_EQ(script.answers.size(), 5u);
    EXPECT_EQ(script.answers[0].afterBytes, 1u);
    EXPECT_EQ(script.answers[1].afterBytes, 5u);
    EXPECT_EQ(script.answers[1].delayUs, 0)
        << "the PC found it at its first look: it may have been there at once";
    // This gives 78010 microseconds; the tick taken off is 100 ms.
    EXPECT_EQ(script.answers[2].delayUs, 4'180'061 - 4'002'051 - 100'000)
        << "an older line's delay is measured from the write's line, less a tick";
    // The trace notes "none yet at 228.0 ms", and the answer is due one millisecond later, well
    // before the 328.0 ms at which it was found.
    EXPECT_EQ(script.answers[3].delayUs, 229'000)
        << "just after the PC last looked in vain, so that it finds it when it did";
    EXPECT_TRUE(script.answers[4].lineGone);
    EXPECT_EQ(script.answers[4].line, 20);
}

struct WireCase
{
    const char* name;
    // One entry for each write of the PC, in the order sent.
    std::vector<Bytes> sent;
    // Empty when in step.
    std::string departure;
};

class CompareWire : public testing::TestWithParam<WireCase>
{
};

TEST_P(CompareWire, FindsTheFirstDifferenceAndItsLine)
{
    // The same recording serves all rows: nine bytes in three writes. The numbers 10, 12 and 15
    // are the trace lines that the departure texts name.
    const std::vector<ReplayWrite> recorded = {
        {10, {0x50}}, {12, {0x56, 0x52}}, {15, {0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6}}};
    const std::optional<WireDeparture> departure = compareWire(recorded, GetParam().sent);
    // No departure compares as an empty string, which is what the rows in step expect.
    EXPECT_EQ(departure ? departure->text() : std::string(), GetParam().departure);
}

// Only the order of the bytes counts, not how they are cut into writes: InOtherPieces sends the
// same nine bytes cut elsewhere and is in step. OtherBytes differs from the fifth byte of its
// write on, yet the text shows both writes whole. When too little is sent, the line is that of the
// first write left over, here 12; bytes beyond the recording are reported at its last line, 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareWire,
    testing::Values(
        WireCase{"AsRecorded", {{0x50}, {0x56, 0x52}, {0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6}}, ""},
        WireCase{"InOtherPieces", {{0x50, 0x56}, {0x52, 0x45, 0x00}, {0xE0, 0x04, 0xE1, 0xE6}}, ""},
        WireCase{"OtherBytes",
                 {{0x50}, {0x56, 0x52}, {0x45, 0x00, 0xE0, 0x04, 0x12, 0x34}},
                 "line 15: the PC sent 45 00 E0 04 12 34 where the trace shows 45 00 E0 04 E1 E6"},
        WireCase{"OtherOrder",
                 {{0x56, 0x52}, {0x50}},
                 "line 10: the PC sent 56 52 where the trace shows 50"},
        WireCase{"LessThanRecorded",
                 {{0x50}},
                 "line 12: the PC sent nothing more where the "
                 "trace shows 56 52"},
        WireCase{"MoreThanRecorded",
                 {{0x50}, {0x56, 0x52}, {0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6}, {0x53}},
                 "line 15: the PC sent 53 where the trace shows nothing more"}),
    RowName());

} // namespace
