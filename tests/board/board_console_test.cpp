/*
 * Checks how the simulated board is set up from its command line and worked from its console. The
 * option tests hand parseBoardOptions a list of arguments and get back options and an error text,
 * which is empty when the line was accepted. The console tests share a fixture that first takes a
 * BoardModel through its boot into the monitor; type() then applies a line to that model, and a
 * test reads the reply, the changed configuration or the bytes the board sends. The transcript
 * function is tried on plain text, without a board.
 */
#include "board_console.h"
#include "board_options.h"
#include "board_test_support.h"

#include <algorithm>

namespace {

TEST(BoardOptions, DefaultsServeAPseudoTerminalLikeAC167)
{
    const auto parsed = parseBoardOptions({});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.board.pace, BoardPace::Clock);
    EXPECT_EQ(parsed.options.board.clockHz, 20'000'000u);
    EXPECT_FALSE(parsed.options.leds);
    EXPECT_TRUE(parsed.options.device.empty());
    EXPECT_TRUE(parsed.options.resetOnReopen);
    EXPECT_EQ(parsed.options.board.identificationByte, 0xD5);
    EXPECT_EQ(parsed.options.board.acknowledgeByte, std::optional<std::uint8_t>(0x01));
}

TEST(BoardOptions, ValuesAreTaken)
{
    // Many options in one line, which also shows that those with a value and those without do not
    // take each other's arguments.
    const auto parsed =
        parseBoardOptions({"--id", "C5h", "--ack", "none", "--rate", "250", "--link", "/tmp/b",
                           "--trace", "--no-reset-on-reopen", "--exit-after", "1.5",
                           "--split-reports", "--answer-delay", "1500"});
    ASSERT_EQ(parsed.error, "");
    const auto& o = parsed.options;
    EXPECT_EQ(o.board.identificationByte, 0xC5);
    // "none" is not a byte value but leaves the optional empty, while the default holds 0x01.
    EXPECT_FALSE(o.board.acknowledgeByte.has_value());
    EXPECT_EQ(o.board.stepsPerSecond, 250u);
    // Giving a rate also switches the pace, which is Clock by default; no separate option is
    // needed.
    EXPECT_EQ(o.board.pace, BoardPace::Rate);
    EXPECT_EQ(o.linkPath, "/tmp/b");
    EXPECT_TRUE(o.trace);
    EXPECT_FALSE(o.resetOnReopen);
    EXPECT_EQ(o.exitAfterSeconds, 1.5);
    EXPECT_TRUE(o.board.faults.splitReports);
    // Given in milliseconds and held in microseconds: 1500 becomes 1'500'000.
    EXPECT_EQ(o.board.answerDelayUs, 1'500'000);
    EXPECT_EQ(parseBoardOptions({}).options.board.answerDelayUs, 0) << "answers at once";
}

TEST(BoardOptions, ReplayAndItsStrictness)
{
    auto parsed = parseBoardOptions({"--replay", "/tmp/step.trace", "--replay-strict"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.replayTrace, "/tmp/step.trace");
    EXPECT_TRUE(parsed.options.replayStrict);
    parsed = parseBoardOptions({"--replay", "/tmp/step.trace"});
    EXPECT_FALSE(parsed.options.replayStrict) << "by default the board goes on as its own";
    EXPECT_EQ(parseBoardOptions({"--replay-strict"}).error,
              "--replay-strict goes with --replay TRACE");
    EXPECT_NE(parseBoardOptions({"--replay"}).error, "");
}

TEST(BoardOptions, PaceAndLeds)
{
    auto parsed = parseBoardOptions({"--clock", "25", "--leds"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.board.pace, BoardPace::Clock);
    // Given in MHz and held in Hz.
    EXPECT_EQ(parsed.options.board.clockHz, 25'000'000u);
    EXPECT_TRUE(parsed.options.leds);
    parsed = parseBoardOptions({"--full-speed"});
    EXPECT_EQ(parsed.options.board.pace, BoardPace::FullSpeed);
}

struct BadLine
{
    const char* name;
    std::vector<std::string> arguments;
    // GoogleTest finds this by its name and prints a failing row as its short name instead of its
    // contents.
    friend void PrintTo(const BadLine& row, std::ostream* out) { *out << row.name; }
};

class BoardOptionErrors : public testing::TestWithParam<BadLine>
{
};

TEST_P(BoardOptionErrors, AreRefusedWithAReason)
{
    // Asks only that there is a reason, so its wording can change freely.
    EXPECT_NE(parseBoardOptions(GetParam().arguments).error, "");
}

// Several rows lie just outside what is taken: 1FF is proper hex but does not fit in a byte, and
// 60001 is a whole number but too long a delay. In the last row a link is asked for together with
// a device.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardOptionErrors,
    testing::Values(BadLine{"UnknownOption", {"--colour"}}, BadLine{"MissingValue", {"--id"}},
                    BadLine{"IdNotHex", {"--id", "XY"}}, BadLine{"IdTooBig", {"--id", "1FF"}},
                    BadLine{"RateTooHigh", {"--rate", "2000000"}},
                    BadLine{"RateNotANumber", {"--rate", "fast"}},
                    BadLine{"ClockZero", {"--clock", "0"}},
                    BadLine{"ClockTooFast", {"--clock", "500"}},
                    BadLine{"ExitAfterZero", {"--exit-after", "0"}},
                    BadLine{"AnswerDelayTooLong", {"--answer-delay", "60001"}},
                    BadLine{"AnswerDelayNegative", {"--answer-delay", "-5"}},
                    BadLine{"LinkWithDevice", {"--device", "/dev/ttyS0", "--link", "/tmp/x"}}),
    RowName());

// A board in its monitor, without any image.
class ConsoleFixture : public testing::Test
{
protected:
    ConsoleFixture()
    {
        // The order matters: the boot bytes first bring the board to the point where it takes an
        // image, and only then can the image follow.
        board.receive(bootToImage(), 0);
        // Intel HEX: a record with the two bytes A5h 5Ah at address 0, then the end record. The
        // checksum FFh brings the sum of the first record, 101h without it, to zero in its low
        // byte.
        board.receive(bytesOf(":02000000A55AFF:00000001FF"), 0);
        // Throws away what the board sent while booting, so that a test sees only the bytes its
        // own commands cause.
        board.takeOutput(1'000);
    }
    ConsoleResult type(const std::string& line) { return applyConsoleCommand(line, board, now); }

    BoardModel board;
    // Later than the boot output taken above. It stands still during a test; time passes only
    // through the value given to takeOutput().
    std::int64_t now = 2'000;
};

TEST_F(ConsoleFixture, StopAndResetCommandsSendTheirReports)
{
    ASSERT_EQ(board.phase(), BoardPhase::Monitor);
    type("stop C");
    type("reset");
    type("unknown");
    type("garbage");
    // Each report is a letter and three bytes, here in the order of the commands. "unknown" gives
    // the X report, and "garbage" the last three bytes, which have no such form.
    EXPECT_THAT(board.takeOutput(100'000),
                BytesAre(Bytes{'C', 0, 0, 0, 'R', 0, 0, 0, 'X', 0, 0, 0, 0xFF, 0x00, 0x7E}));
}

TEST_F(ConsoleFixture, SwitchesSetTheFaults)
{
    type("split on");
    type("nobreak on");
    type("noid on");
    type("noack on");
    const auto& f = board.config().faults;
    EXPECT_TRUE(f.splitReports && f.noBreakReports && f.noIdentification && f.noAcknowledge);
    type("split off");
    EXPECT_FALSE(f.splitReports);
    EXPECT_THAT(type("split maybe").reply, testing::HasSubstr("usage"));
}

// The image is A5h 5Ah at 0: the console shows what the core and memory hold.
TEST_F(ConsoleFixture, RegistersMemoryAndPort2)
{
    // CP is FC00h and a register takes two bytes, so R1 lies at FC02h. The low byte comes first,
    // which makes R1 0034h.
    board.setMemoryByte(0xFC02, 0x34); // R1 low byte
    board.setMemoryByte(0xFFC0, 0x81); // P2
    const std::string regs = type("regs").reply;
    EXPECT_THAT(regs, testing::HasSubstr("R1 =0034"));
    EXPECT_THAT(regs, testing::HasSubstr("IP=000000h PSW=0000 (-----) SP=FC00 CP=FC00"));
    EXPECT_THAT(regs, testing::HasSubstr("DPP0..3=0000 0001 0002 0003"));
    EXPECT_EQ(type("mem 0 4").reply, "000000h: A5 5A 00 00");
    EXPECT_EQ(type("mem FFC0h 2").reply, "00FFC0h: 81 00");
    // 81h has bits 7 and 0 set, so the first and the last of the eight lamps are lit.
    EXPECT_EQ(type("p2").reply, "P2=0081  LEDs P2.7..P2.0 *......*");
}

// The address is hex as everywhere on the board; the count is decimal as a
// person counts, or hex when marked so.
TEST_F(ConsoleFixture, MemReadsTheAddressAsHexAndTheCountAsDecimal)
{
    // A line of the dump holds 16 bytes and the last has no line break, so the lines are the
    // breaks plus one. A usage text gives -1, which no expected count equals.
    const auto lineCount = [this](const std::string& command) {
        const std::string reply = type(command).reply;
        return reply.find("usage") != std::string::npos
                   ? -1
                   : static_cast<int>(std::count(reply.begin(), reply.end(), '\n')) + 1;
    };
    EXPECT_EQ(lineCount("mem F600 16"), 1);
    EXPECT_EQ(lineCount("mem F600 17"), 2);
    EXPECT_EQ(lineCount("mem 0xF600 0x10"), 1);
    EXPECT_EQ(lineCount("mem F600h 20h"), 2);
    EXPECT_EQ(lineCount("mem F600"), 2) << "32 bytes";
    EXPECT_EQ(lineCount("mem 0 256"), 16);
    // The address 10 is taken as 10h, past the two bytes of the image, hence the zeros.
    EXPECT_EQ(type("mem 10 2").reply, "000010h: 00 00");
    // Just past the limits: 256 bytes are shown and 257 refused, and 1000000h is one more than six
    // hex digits hold. "1A" fails as a count because it is not marked as hex.
    for (const char* bad : {"mem", "mem 0 257", "mem 0 0", "mem 0 1A", "mem 0 0x", "mem G 4",
                            "mem 1000000 4", "mem 0 4 4"})
        EXPECT_THAT(type(bad).reply, testing::HasSubstr("usage: mem ADDR [COUNT]")) << bad;
}

TEST(ConsoleTranscript, SetsTheCommandAndEachLineOfItsAnswerApart)
{
    EXPECT_THAT(
        consoleTranscript("mem 0 20", "000000h: 00\n000010h: 00"),
        testing::ElementsAre("console> mem 0 20", "console: 000000h: 00", "console: 000010h: 00"));
    // The line break at the end does not produce an empty last line, and the spaces at the front
    // are kept.
    EXPECT_THAT(consoleTranscript("help", "  stop\n  reset\n"),
                testing::ElementsAre("console> help", "console:   stop", "console:   reset"));
    EXPECT_THAT(consoleTranscript("x", ""), testing::ElementsAre("console> x"));
}

TEST_F(ConsoleFixture, PaceCommands)
{
    EXPECT_EQ(type("clock 10").reply, "pace of a C167 at 10 MHz");
    EXPECT_EQ(board.config().clockHz, 10'000'000u);
    type("full");
    EXPECT_EQ(board.config().pace, BoardPace::FullSpeed);
    type("rate 50");
    EXPECT_EQ(board.config().pace, BoardPace::Rate);
    EXPECT_THAT(type("status").reply, testing::HasSubstr("50 instructions a second"));
    EXPECT_THAT(type("clock 0").reply, testing::HasSubstr("usage"));
}

TEST_F(ConsoleFixture, DelayMakesTheMonitorAnswerSlowly)
{
    EXPECT_EQ(type("delay 400").reply, "the monitor answers each command 400 ms after it came");
    EXPECT_EQ(board.config().answerDelayUs, 400'000);
    EXPECT_THAT(type("status").reply, testing::HasSubstr("answers 400 ms after each command"));
    for (const char* bad : {"delay", "delay -1", "delay 60001", "delay 1.5", "delay 3 4"})
        EXPECT_THAT(type(bad).reply, testing::HasSubstr("usage: delay MS")) << bad;
    // The earlier 400 ms are still in force, so a line has to be checked completely before it is
    // applied.
    EXPECT_EQ(board.config().answerDelayUs, 400'000) << "a bad line changes nothing";
    EXPECT_EQ(type("delay 0").reply, "the monitor answers at once");
    EXPECT_EQ(board.config().answerDelayUs, 0);
}

TEST_F(ConsoleFixture, NmiStopsWithAnNReport)
{
    type("nmi");
    EXPECT_THAT(board.takeOutput(100'000), BytesAre(Bytes{'N', 0, 0, 0}));
}

TEST_F(ConsoleFixture, QuitHangUpAndMistakes)
{
    EXPECT_EQ(type("quit").action, ConsoleAction::Quit);
    EXPECT_EQ(type("hangup").action, ConsoleAction::HangUp);
    // The command changes the board itself as well as returning an action to the caller.
    EXPECT_TRUE(board.hungUp());
    EXPECT_THAT(type("stop X").reply, testing::HasSubstr("usage"));
    EXPECT_THAT(type("rate -3").reply, testing::HasSubstr("usage"));
    EXPECT_THAT(type("fly").reply, testing::HasSubstr("unknown command"));
    EXPECT_EQ(type("   ").action, ConsoleAction::None);
    // Unlike "reset", which sends an R report, this takes the board out of its monitor, and it has
    // to be booted again.
    type("reset-board");
    EXPECT_EQ(board.phase(), BoardPhase::WaitingForZero);
}

} // namespace
