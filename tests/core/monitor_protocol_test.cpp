/*
 * Holds the monitor's wire format to literal bytes in three tables: commands, four-byte reports
 * and the PSW text. A command row compares a builder's frame with its bytes, then sends the frame
 * through decodeCommand and the builder for the decoded kind, which must give those bytes again.
 * Reports go one way, from bytes to fields. Two plain tests add input that is no command and the
 * words a report carries.
 */
#include "monitor_protocol.h"

#include "bytes_matcher.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected bytes are written out as literals, so an error that builder and decoder share still
// shows.
struct FrameCase
{
    const char* name;
    monitor::Frame frame;
    Bytes bytes;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase; without it a failure prints the object's raw bytes.
void PrintTo(const FrameCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommandFrames : public testing::TestWithParam<FrameCase>
{
};

TEST_P(CommandFrames, GoOutMostSignificantByteFirst)
{
    EXPECT_THAT(GetParam().frame, BytesAre(GetParam().bytes));
}

// What the builders make, the decoder reads back: the same frame again.
TEST_P(CommandFrames, AreReadBackAsTheCommandTheyAre)
{
    const std::optional<monitor::Command> command = monitor::decodeCommand(GetParam().frame);
    // Ends the test here on failure, as the switch below dereferences the optional.
    ASSERT_TRUE(command.has_value());
    // The lambda declares no return type, so each branch must return exactly monitor::Frame. A new
    // CommandKind needs a case here, or it ends in the empty frame.
    const monitor::Frame again = [&] {
        switch (command->kind) {
        case monitor::CommandKind::Run:
            return monitor::runCommand();
        case monitor::CommandKind::Break:
            return monitor::breakCommand();
        case monitor::CommandKind::Reset:
            return monitor::resetCommand();
        case monitor::CommandKind::StartAddress:
            // An address the decoder left out becomes -1, which fits no row, so the loss shows up
            // as differing bytes.
            return monitor::startAddressCommand(command->address.value_or(-1));
        case monitor::CommandKind::PswRequest:
            return monitor::pswRequest();
        case monitor::CommandKind::RegisterDumpRequest:
            return monitor::registerDumpRequest();
        case monitor::CommandKind::MemoryDumpRequest:
            return monitor::memoryDumpRequest(command->address.value_or(-1));
        case monitor::CommandKind::SetBreakpoint:
            return monitor::setBreakpointCommand(command->address.value_or(-1));
        case monitor::CommandKind::ClearBreakpoint:
            return monitor::clearBreakpointCommand(command->address.value_or(-1),
                                                   command->savedWord.value_or(0));
        }
        // Fails for every row, as each expects at least one byte.
        return monitor::Frame{};
    }();
    EXPECT_THAT(again, BytesAre(GetParam().bytes));
}

TEST(MonitorCommands, OnlyWholeFramesAreCommands)
{
    // Set breakpoint is a letter and three address bytes; with one missing the decoder must give
    // nothing, not a shortened address.
    const Bytes shortSet = {'B', 0x00, 0xE0};
    // Two run commands in one buffer: the decoder takes the buffer as one frame and does not split
    // it.
    const Bytes longRun = {'S', 'S'};
    const Bytes lowerCase = {'s'};
    // V opens both dump requests, so the second byte decides: R or M, and X is neither.
    const Bytes otherDump = {'V', 'X'};
    for (const Bytes& bytes : {shortSet, longRun, lowerCase, otherDump, Bytes{}})
        EXPECT_FALSE(monitor::decodeCommand(bytes).has_value());
    const std::optional<monitor::Command> clear =
        monitor::decodeCommand(monitor::clearBreakpointCommand(0x1E03C, 0xF2F1));
    ASSERT_TRUE(clear.has_value());
    EXPECT_EQ(clear->name, "clear breakpoint");
    // An empty optional never equals a value, so a missing address fails here without a check of
    // its own.
    EXPECT_EQ(clear->address, 0x1E03C);
    EXPECT_EQ(clear->savedWord, 0xF2F1);
}

// Addresses go out as their low 24 bits: 0x1123456 loses its top byte and becomes 12 34 56, and
// -8, FFFFFFF8 in 32 bits, becomes FF FF F8. The round trip compares bytes, so for these two rows
// the decoder need not return the number the builder was given.
INSTANTIATE_TEST_SUITE_P(
    Monitor, CommandFrames,
    testing::Values(
        FrameCase{"Run", monitor::runCommand(), {0x53}},
        FrameCase{"Break", monitor::breakCommand(), {0x1B}},
        FrameCase{"Reset", monitor::resetCommand(), {0x52}},
        FrameCase{"StartAddress", monitor::startAddressCommand(0xE000), {0x41, 0x00, 0xE0, 0x00}},
        FrameCase{"StartAddressUnknown", monitor::startAddressCommand(0), {0x41, 0, 0, 0}},
        FrameCase{"Psw", monitor::pswRequest(), {0x50}},
        FrameCase{"RegisterDump", monitor::registerDumpRequest(), {0x56, 0x52}},
        FrameCase{"MemoryDump", monitor::memoryDumpRequest(0xFDE0), {0x56, 0x4D, 0x00, 0xFD, 0xE0}},
        FrameCase{"MemoryDumpLow24Bits",
                  monitor::memoryDumpRequest(0x1123456),
                  {0x56, 0x4D, 0x12, 0x34, 0x56}},
        FrameCase{
            "MemoryDumpNegative", monitor::memoryDumpRequest(-8), {0x56, 0x4D, 0xFF, 0xFF, 0xF8}},
        FrameCase{"SetBreakpoint", monitor::setBreakpointCommand(0xE000), {0x42, 0x00, 0xE0, 0x00}},
        FrameCase{"ClearBreakpoint",
                  monitor::clearBreakpointCommand(0x1E03C, 0xF2F1),
                  {0x45, 0x01, 0xE0, 0x3C, 0xF2, 0xF1}}),
    RowName());

struct ReportCase
{
    const char* name;
    // Needs at least four bytes, since the test makes a span of four from data() without looking
    // at the size.
    Bytes bytes;
    monitor::ReportKind kind;
    // For a stop, the three bytes after the letter, most significant first: 01 E0 3C is 0x1E03C.
    // Other kinds leave it 0, even Reset with 1, 2, 3 behind its letter.
    std::int32_t stopAddress;
    std::string reason;
    // Differs among the stops: the A and N rows expect false, the C, I, M and S rows true.
    bool asksForPsw;
};

void PrintTo(const ReportCase& row, std::ostream* out)
{
    *out << row.name;
}

class Reports : public testing::TestWithParam<ReportCase>
{
};

TEST_P(Reports, AreReadByTheirFirstByte)
{
    const ReportCase& c = GetParam();
    const monitor::Report report =
        monitor::decodeReport(std::span<const std::uint8_t, 4>(c.bytes.data(), 4));
    EXPECT_EQ(report.kind, c.kind);
    EXPECT_EQ(report.stopAddress, c.stopAddress);
    EXPECT_EQ(std::string(report.reason), c.reason);
    EXPECT_EQ(report.asksForPsw, c.asksForPsw);
}

using monitor::ReportKind;
INSTANTIATE_TEST_SUITE_P(
    Monitor, Reports,
    testing::Values(
        ReportCase{"InvalidIndex",
                   {'A', 0x01, 0xE0, 0x3C},
                   ReportKind::Stop,
                   0x1E03C,
                   "Invalid index",
                   false},
        ReportCase{"StackOverflow",
                   {'C', 0, 0xE0, 0x10},
                   ReportKind::Stop,
                   0xE010,
                   "Stack overflow",
                   true},
        ReportCase{
            "Breakpoint", {'I', 0, 0xE0, 0x04}, ReportKind::Stop, 0xE004, "Breakpoint", true},
        ReportCase{"ArithmeticOverflow",
                   {'M', 0xFF, 0xFF, 0xFF},
                   ReportKind::Stop,
                   0xFFFFFF,
                   "Arithmetic overflow",
                   true},
        ReportCase{"Nmi", {'N', 0, 0, 0}, ReportKind::Stop, 0, "NMI", false},
        ReportCase{"UserBreak", {'S', 0, 0xE0, 0x00}, ReportKind::Stop, 0xE000, "User break", true},
        ReportCase{"Reset", {'R', 1, 2, 3}, ReportKind::Reset, 0, "Reset", false},
        ReportCase{"SavedWord", {'B', 9, 0xF2, 0xF1}, ReportKind::SavedWord, 0, "", false},
        ReportCase{"Psw", {'P', 9, 0x08, 0x0A}, ReportKind::Psw, 0, "", false},
        ReportCase{"LowerCaseIsUnknown", {'s', 0, 0xE0, 0}, ReportKind::Unknown, 0, "", false}),
    RowName());

// A plain TEST can share the name Reports, as the table's tests are registered under
// Monitor/Reports.
TEST(Reports, CarryTheirWordsAndTheUnknownText)
{
    const std::uint8_t savedWord[4] = {'B', 0x77, 0xF2, 0xF1};
    EXPECT_EQ(monitor::decodeReport(savedWord).savedWord, 0xF2F1) << "byte 2 is not used";
    const std::uint8_t psw[4] = {'P', 0x77, 0xF0, 0x0A};
    EXPECT_EQ(monitor::decodeReport(psw).psw, 0xF00A);
    // The text takes the first three bytes as characters; the fourth, '3', does not appear.
    const std::uint8_t unknown[4] = {'X', '1', '2', '3'};
    EXPECT_EQ(monitor::decodeReport(unknown).unknownText, "Got: X12");
}

struct PswCase
{
    const char* name;
    std::uint16_t psw;
    // Nine places, each a letter or a dash with a space after it, so the text is 18 characters
    // long and ends in a space.
    std::string flags;
    int level;
};

void PrintTo(const PswCase& row, std::ostream* out)
{
    *out << row.name;
}

class PswText : public testing::TestWithParam<PswCase>
{
};

TEST_P(PswText, ShowsNineFlagsAndTheLevel)
{
    EXPECT_EQ(monitor::pswFlagText(GetParam().psw, "NCVZEMU"), GetParam().flags);
    // The level is the top four bits: 0x5401 gives 5.
    EXPECT_EQ(monitor::interruptLevel(GetParam().psw), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, PswText,
    testing::Values(PswCase{"IenZeroCarry", 0x080A, "I - - - - Z - C - ", 0},
                    PswCase{"LevelFifteenOnly", 0xF000, "- - - - - - - - - ", 15},
                    PswCase{"EveryShownBit", 0x0C7F, "I H U M E Z V C N ", 0},
                    PswCase{"BitsSevenToNineNeverShow", 0x0380, "- - - - - - - - - ", 0},
                    PswCase{"HoldEnableAndNegative", 0x5401, "- H - - - - - - N ", 5}),
    RowName());

} // namespace
