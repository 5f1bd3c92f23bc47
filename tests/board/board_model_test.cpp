/*
 * Drives a board model through its serial line and checks what it answers, when it answers and
 * what its memory, registers and log hold afterwards. The fixture owns both the board and the
 * clock: bytes go in with a time stamp, and output comes out once the clock has passed the time
 * each byte needs on the line. Most monitor tests therefore boot first, with zero byte, loader,
 * stage 2 and image in that order, then send a command, move time on and compare the reply
 * exactly. Settings are changed on the live board through config(), usually after the boot so that
 * the boot itself runs normally. The later tests cover planned faults, skipped bytes and full
 * buffers.
 */
#include "board_model.h"
#include "board_test_support.h"

namespace {

// 10 / 38400 s is 260.4 us, kept as whole microseconds. The exact due times below are multiples of
// this figure, so a 4-byte report takes 1040 us and a 32-byte dump 8320 us.
constexpr std::int64_t kByteUs = 260; // one byte at 38400 baud, 10 bit times

// A board and the time it lives at; every call moves time on a little.
class BoardFixture : public testing::Test
{
protected:
    // Hands over the whole burst with one time stamp and leaves the clock alone, so a test can use
    // now afterwards as the moment the command came.
    void send(const Bytes& bytes) { board.receive(bytes, now); }
    // Sends one byte at a time, 1 us apart, like a line that drips.
    void drip(const Bytes& bytes)
    {
        // The clock moves after each byte, so when drip returns the last byte came at now - 1.
        // Tests that check exact times subtract that 1.
        for (const auto b : bytes) {
            board.receive(Bytes{b}, now);
            now += 1;
        }
    }
    // Time moves before the output is collected, so replies that fall due in between are included.
    // The default of 100 ms has room for 384 bytes at 260 us each, more than any single reply
    // needs.
    Bytes take(std::int64_t laterUs = 100'000)
    {
        now += laterUs;
        return board.takeOutput(now);
    }

    // Zero byte, loader, stage 2 and the demo image, byte by byte.
    void bootDemo() { bootImage("examples/demo/demo.hex"); }
    // Leaves the board in its monitor with an empty output queue, so the next take() returns what
    // the test itself caused. It has to return void because ASSERT_EQ leaves a function with a
    // plain return.
    void bootImage(const std::string& hexFile)
    {
        drip({0x00});
        EXPECT_THAT(take(), BytesAre(Bytes{0xD5}));
        drip(loaderBytes());
        drip(readBytes(sourcePath("examples/demo/stage2.bin")));
        EXPECT_THAT(take(), BytesAre(Bytes{0x01}));
        for (const auto& line : readLines(sourcePath(hexFile)))
            drip(bytesOf(line));
        ASSERT_EQ(board.phase(), BoardPhase::Monitor);
        // Loading an image is not acknowledged; reaching the monitor shows in the phase alone.
        EXPECT_THAT(take(), BytesAre(Bytes{}));
    }

    BoardModel board;
    std::int64_t now = 1'000;
};

TEST_F(BoardFixture, BootsTheDemoByteByByteAndStandsAtItsStart)
{
    bootDemo();
    EXPECT_THAT(board.stage2Bytes(), BytesAre(readBytes(sourcePath("examples/demo/stage2.bin"))));
    EXPECT_EQ(board.startAddress(), 0xE000u);
    EXPECT_EQ(board.ip(), 0xE000u);
    EXPECT_FALSE(board.running());
    // First and last code bytes of the listing.
    EXPECT_EQ(board.memoryByte(0xE000), 0xA5);
    // E061h is the last code byte, and endOfRunHolding gives the address one past it, E062h.
    EXPECT_EQ(board.memoryByte(0xE001), 0x5A);
    EXPECT_EQ(board.memoryByte(0xE060), 0xCB);
    EXPECT_EQ(board.memoryByte(0xE061), 0x00);
    EXPECT_EQ(board.memoryByte(0xE062), 0x00);
    EXPECT_EQ(board.loadedRanges().endOfRunHolding(0xE000), 0xE062u);
}

// A copy of a booted board runs on its own: a trap planted in the copy's
// program leaves the original's memory as the image loaded it.
TEST_F(BoardFixture, ACopiedBoardHasMemoryOfItsOwn)
{
    bootDemo();
    BoardModel copy = board;
    // B is followed by a 24-bit address, high byte first, here 00E004h. The monitor answers and
    // plants its trap word there, in the copy's memory.
    copy.receive(Bytes{'B', 0x00, 0xE0, 0x04}, now);
    now += 100'000;
    (void)copy.takeOutput(now);

    EXPECT_EQ(copy.memory().wordAt(0xE004), BoardModel::kTrapWord);
    EXPECT_NE(board.memory().wordAt(0xE004), BoardModel::kTrapWord);
    EXPECT_EQ(board.memoryByte(0xE000), 0xA5);

    // Assignment has to carry the memory across as well, so the trap now appears in the board that
    // did not have it before.
    board = copy;
    EXPECT_EQ(board.memory().wordAt(0xE004), BoardModel::kTrapWord);
}

TEST_F(BoardFixture, IdentificationByteComesAfterItsWireTimeNotBefore)
{
    send({0x00});
    const std::int64_t sent = now;
    // A byte counts as arrived when its last bit is through: the reply latency plus one full byte
    // time after the request. One microsecond earlier the output must still be empty.
    const auto due = sent + board.config().replyLatencyUs + kByteUs;
    EXPECT_TRUE(board.takeOutput(due - 1).empty());
    EXPECT_THAT(board.takeOutput(due), BytesAre(Bytes{0xD5}));
}

TEST_F(BoardFixture, BytesHandedOverEarlyComeThatMuchBeforeTheirTime)
{
    bootDemo();
    // Set after the boot, so the boot's own replies keep their normal timing.
    board.config().handOverEarlyUs = 1'000;
    send({'V', 'R'});
    const std::int64_t at = now;
    const std::int64_t latency = board.config().replyLatencyUs;
    // Byte k of the dump is due at latency + k x 260 us: three within 1 ms.
    EXPECT_EQ(board.takeOutput(at).size(), 3u);
    // The fourth byte is due at latency + 1040 us and may be taken 1000 us before that. nextWakeUs
    // has to name this very moment, or a caller that sleeps until then would wake too early or too
    // late.
    ASSERT_EQ(board.nextWakeUs(), at + latency + 4 * kByteUs - 1'000);
    EXPECT_EQ(board.takeOutput(at + latency + 4 * kByteUs - 1'001).size(), 0u);
    EXPECT_EQ(board.takeOutput(at + latency + 4 * kByteUs - 1'000).size(), 1u);
    // 3 bytes at first, then none, then 1, and now the other 28 make up the 32 of the dump.
    EXPECT_EQ(board.takeOutput(at + latency + 32 * kByteUs - 1'000).size(), 28u);
}

TEST_F(BoardFixture, BytesBeforeTheZeroByteAreIgnoredAndLoggedAsOneLine)
{
    drip({0x55, 0xFF, 0x00});
    EXPECT_THAT(take(), BytesAre(Bytes{0xD5}));
    EXPECT_EQ(board.phase(), BoardPhase::Loader);
    const auto& log = board.log();
    ASSERT_GE(log.size(), 2u);
    // The run of ignored bytes is written out before the line that ends it, so it stands second to
    // last, ahead of the line for the zero byte.
    EXPECT_EQ(log[log.size() - 2], "bootstrap: 2 bytes ignored, waiting for 00h: 55h FFh");
    EXPECT_EQ(log.back(), "bootstrap: zero byte, identification D5h");
}

TEST_F(BoardFixture, AWrongLoaderByteMakesTheBoardSilent)
{
    drip({0x00});
    take();
    auto loader = loaderBytes();
    // Flips one bit of the tenth byte; the index counts from 0 while the log counts from 1, hence
    // "byte 10".
    loader[9] ^= 0x01;
    drip(loader);
    EXPECT_EQ(board.phase(), BoardPhase::Silent);
    EXPECT_THAT(board.log().back(), testing::HasSubstr("differs at byte 10"));
    // Once silent, the board reacts neither to the end mark of stage 2 nor to monitor commands. A
    // further byte cannot bring it back into the boot sequence.
    drip({0xB7, 0xB7, 'P', 0x1B});
    EXPECT_THAT(take(), BytesAre(Bytes{}));
}

TEST_F(BoardFixture, StageTwoEndsOnlyAtTwoB7InARow)
{
    drip({0x00});
    take();
    drip(loaderBytes());
    // Two B7h with another byte between them do not end stage 2, so ordinary code may contain
    // single ones. The end mark itself is kept as part of the stage 2 bytes.
    drip({0xB7, 0x00, 0xB7, 0x12});
    EXPECT_EQ(board.phase(), BoardPhase::Stage2);
    drip({0xB7, 0xB7});
    EXPECT_EQ(board.phase(), BoardPhase::Image);
    EXPECT_THAT(board.stage2Bytes(), BytesAre(Bytes{0xB7, 0x00, 0xB7, 0x12, 0xB7, 0xB7}));
    EXPECT_THAT(take(), BytesAre(Bytes{0x01}));
}

struct BootFault
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*configure)(BoardConfig&);
    Bytes expected; // all the board says during the bootstrap
    friend void PrintTo(const BootFault& row, std::ostream* out) { *out << row.name; }
};

class BoardBootFaults : public BoardFixture, public testing::WithParamInterface<BootFault>
{
};

TEST_P(BoardBootFaults, ChangeOnlyWhatTheBoardSays)
{
    // Has to happen before the first byte, as the identification is sent in answer to the zero
    // byte. The board reaches Image in each case: these settings alter what is said, not how the
    // bootstrap moves on.
    GetParam().configure(board.config());
    drip(bootToImage());
    EXPECT_THAT(take(), BytesAre(GetParam().expected));
    EXPECT_EQ(board.phase(), BoardPhase::Image);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardBootFaults,
    testing::Values(
        BootFault{"Normal", [](BoardConfig&) {}, {0xD5, 0x01}},
        BootFault{"OtherIdentification",
                  [](BoardConfig& c) { c.identificationByte = 0xC5; },
                  {0xC5, 0x01}},
        BootFault{
            "NoIdentification", [](BoardConfig& c) { c.faults.noIdentification = true; }, {0x01}},
        BootFault{"NoAcknowledgeByte", [](BoardConfig& c) { c.acknowledgeByte.reset(); }, {0xD5}},
        BootFault{
            "NoAcknowledgeFault", [](BoardConfig& c) { c.faults.noAcknowledge = true; }, {0xD5}}),
    RowName());

// --- Intel HEX records made by srec_cat, split anywhere ---------------------

struct SplitCase
{
    // The fixture file is cut into pieces of chunk bytes, and the loaded memory is then compared
    // with the repeated pattern from first on.
    const char* name;
    const char* fixture;
    std::size_t chunk; // bytes per receive() call; 0: the whole file at once
    std::uint32_t first;
    Bytes pattern; // repeats over 48 bytes from `first`
    friend void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.name; }
};

class BoardImageSplits : public BoardFixture, public testing::WithParamInterface<SplitCase>
{
};

TEST_P(BoardImageSplits, LoadsTheSameMemory)
{
    drip(bootToImage());
    take();

    // The file is joined into one byte string first, so that a cut can fall anywhere, even between
    // the two hex digits of one byte or across two records.
    Bytes image;
    for (const auto& line : readLines(sourcePath(GetParam().fixture)))
        image.insert(image.end(), line.begin(), line.end());
    // A chunk of 0 has to be replaced by the real size, since the loop below steps by chunk and
    // would otherwise stay at the same place for ever.
    const std::size_t chunk = GetParam().chunk == 0 ? image.size() : GetParam().chunk;
    for (std::size_t at = 0; at < image.size(); at += chunk) {
        // The last piece may be shorter than the others, so its end is held to the end of the
        // image.
        const auto end = std::min(image.size(), at + chunk);
        send(Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(end)));
        now += 10;
    }

    ASSERT_EQ(board.phase(), BoardPhase::Monitor) << board.log().back();
    const auto& pattern = GetParam().pattern;
    for (std::uint32_t i = 0; i < 48; ++i)
        ASSERT_EQ(board.memoryByte(GetParam().first + i), pattern[i % pattern.size()]) << i;
    // The bytes on both sides must still be 0, which shows that the image neither started too
    // early nor ran on past its 48 bytes.
    EXPECT_EQ(board.memoryByte(GetParam().first - 1), 0);
    EXPECT_EQ(board.memoryByte(GetParam().first + 48), 0);
    EXPECT_EQ(board.startAddress(), GetParam().first);
}

// Lengths of 5 and 3 do not divide 16, so data shifted by 16 bytes would not match by chance: 16
// leaves 1 when divided by either.
const Bytes kLinearPattern{0x10, 0x21, 0x32, 0x43, 0x54};
const Bytes kSegmentPattern{0xA1, 0xB2, 0xC3};

// The linear image runs from 1FFF0h to 2001Fh and so crosses a 64 KB border after 16 bytes. A data
// record holds a 16-bit address, so the upper bits have to come from extended address records and
// survive each way of cutting the file.
INSTANTIATE_TEST_SUITE_P(
    Srecord, BoardImageSplits,
    testing::Values(
        SplitCase{"LinearByByte", "tests/board/fixtures/linear.hex", 1, 0x1FFF0, kLinearPattern},
        SplitCase{"LinearBy2", "tests/board/fixtures/linear.hex", 2, 0x1FFF0, kLinearPattern},
        SplitCase{"LinearBy7", "tests/board/fixtures/linear.hex", 7, 0x1FFF0, kLinearPattern},
        SplitCase{"LinearBy44", "tests/board/fixtures/linear.hex", 44, 0x1FFF0, kLinearPattern},
        SplitCase{"LinearWhole", "tests/board/fixtures/linear.hex", 0, 0x1FFF0, kLinearPattern},
        SplitCase{"SegmentByByte", "tests/board/fixtures/segment.hex", 1, 0x12340, kSegmentPattern},
        SplitCase{"SegmentBy5", "tests/board/fixtures/segment.hex", 5, 0x12340, kSegmentPattern},
        SplitCase{"SegmentWhole", "tests/board/fixtures/segment.hex", 0, 0x12340, kSegmentPattern}),
    RowName());

TEST_F(BoardFixture, ABadChecksumMakesTheBoardSilent)
{
    drip(bootToImage());
    take();
    // The bytes 03 00 30 00 02 33 7A add up to E2h, so the right checksum is 1Eh and 1Fh is off by
    // one. Address 30h stays 0: nothing of a bad record is stored, and the end record that follows
    // cannot revive the board.
    drip(bytesOf(":0300300002337A1F"));
    EXPECT_EQ(board.phase(), BoardPhase::Silent);
    EXPECT_THAT(board.log().back(), testing::HasSubstr("checksum"));
    drip(bytesOf(":00000001FF"));
    drip({'P'});
    EXPECT_THAT(take(), BytesAre(Bytes{}));
    EXPECT_EQ(board.memoryByte(0x30), 0);
}

TEST_F(BoardFixture, AStartRecordChoosesTheStartAddress)
{
    drip(bootToImage());
    // The data lies at 30h, but the type 05 record carries 00012345h, and that value wins as the
    // start address.
    drip(bytesOf(":0300300002337A1E:04000005000123458E:00000001FF"));
    ASSERT_EQ(board.phase(), BoardPhase::Monitor);
    EXPECT_EQ(board.startAddress(), 0x012345u);
}

// --- the monitor ------------------------------------------------------------

struct CommandCase
{
    const char* name;
    Bytes command;
    Bytes reply;
    friend void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.name; }
};

class MonitorCommands : public BoardFixture, public testing::WithParamInterface<CommandCase>
{
};

TEST_P(MonitorCommands, ReplyInTheirByteOrder)
{
    // The boot ends with an empty output queue, so what take() returns is the reply to this one
    // command.
    bootDemo();
    board.config().faults = {};
    drip(GetParam().command);
    EXPECT_THAT(take(), BytesAre(GetParam().reply));
}

// Dumps send pairs of bytes with the higher address first: E000h holds A5h and E001h holds 5Ah, so
// the reply begins 5Ah A5h. The pairs count from the address asked for, not from an even one, so a
// dump from E05Fh begins with the byte at E060h. Breakpoint replies give the saved word high byte
// first as well. V followed by an unknown letter is dropped with that letter, and the P after it
// is answered normally.
INSTANTIATE_TEST_SUITE_P(
    Demo, MonitorCommands,
    testing::Values(
        CommandCase{"PswRequest", {'P'}, {'P', 0x00, 0x00, 0x00}},
        CommandCase{"RegisterDumpBeforeAnyRun", {'V', 'R'}, Bytes(32, 0x00)},
        CommandCase{"MemoryDumpHighByteFirst",
                    {'V', 'M', 0x00, 0xE0, 0x00},
                    {0x5A, 0xA5, 0xA5, 0xA5, 0xE1, 0xE6, 0x00, 0xFF, 0x00, 0xE0, 0xF0,
                     0xF6, 0xFF, 0xC0, 0xF0, 0xF6, 0xF6, 0x00, 0x11, 0xE0, 0xF1, 0xF6,
                     0xF6, 0x02, 0x11, 0xBB, 0xF8, 0xE6, 0x00, 0x40, 0x09, 0xBB}},
        CommandCase{"MemoryDumpAtOddAddress",
                    {'V', 'M', 0x00, 0xE0, 0x5F},
                    {0xCB, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        CommandCase{"SetBreakpointSavesTheWordLowByteAtLowerAddress",
                    {'B', 0x00, 0xE0, 0x04},
                    {'B', 0x00, 0xE1, 0xE6}},
        CommandCase{"BreakWhileStoppedReportsTheIp", {0x1B}, {'S', 0x00, 0xE0, 0x00}},
        CommandCase{"Reset", {'R'}, {'R', 0x00, 0x00, 0x00}},
        CommandCase{"StartAddressMovesTheStoppedIp",
                    {'A', 0x00, 0xE0, 0x32, 0x1B},
                    {'S', 0x00, 0xE0, 0x32}},
        CommandCase{"ClearBreakpointHasNoReply", {'E', 0x00, 0xE0, 0x04, 0x12, 0x34}, {}},
        CommandCase{"RunHasNoReplyOfItsOwn", {'S'}, {}},
        CommandCase{"UnknownBytesAreDropped", {'Z', 'v', 'V', 'X', 'P'}, {'P', 0x00, 0x00, 0x00}},
        CommandCase{"MemoryDumpPastTheImage",
                    {'V', 'M', 0x00, 0xE0, 0x60},
                    {0x00, 0xCB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}),
    RowName());

// A slow monitor sends the same reply, its first bit leaving the delay
// after the command's last byte came.
TEST_P(MonitorCommands, ASlowMonitorSendsTheSameReplyItsDelayLater)
{
    bootDemo();
    board.config().faults = {};
    constexpr std::int64_t kDelayUs = 250'000;
    board.config().answerDelayUs = kDelayUs;
    drip(GetParam().command);
    // drip() has already moved the clock past the last byte, which came 1 us earlier. For a 4-byte
    // reply the first byte is complete at came + 250'260 us and the fourth at came + 251'040 us;
    // replyLatencyUs does not enter into it.
    const std::int64_t came = now - 1;
    const auto length = static_cast<std::int64_t>(GetParam().reply.size());
    EXPECT_THAT(board.takeOutput(came + kDelayUs + kByteUs - 1), BytesAre(Bytes{}));
    EXPECT_THAT(board.takeOutput(came + kDelayUs + length * kByteUs), BytesAre(GetParam().reply));
}

// Answers queue behind each other; stops that the program makes, or that
// come from outside it, leave at once (behind an answer already on its way).
TEST_F(BoardFixture, ASlowMonitorDelaysOnlyItsAnswers)
{
    bootDemo();
    board.config().answerDelayUs = 100'000;
    send({'P'});
    const std::int64_t firstCame = now;
    // The second command comes 30 ms after the first, and its delay counts from its own arrival.
    // Its answer starts 130 ms after the first command, long after the first answer has left the
    // line.
    now += 30'000;
    send({'V', 'R'});
    const std::int64_t secondCame = now;
    EXPECT_EQ(board.takeOutput(firstCame + 100'000 + 4 * kByteUs).size(), 4u);
    EXPECT_EQ(board.takeOutput(secondCame + 100'000 + 32 * kByteUs - 1).size(), 31u);
    now = secondCame + 100'000 + 32 * kByteUs;
    EXPECT_EQ(board.takeOutput(now).size(), 1u);

    // The breakpoint is set with no delay so that its reply is out of the way before the 5 s delay
    // is switched on. Both stops then have to arrive within 2 ms, which a delayed report could not
    // do.
    board.config().answerDelayUs = 0;
    drip({'B', 0x00, 0xE0, 0x18});
    take();
    board.config().answerDelayUs = 5'000'000;
    send({'S'});
    EXPECT_THAT(take(2'000), BytesAre(Bytes{'I', 0x00, 0xE0, 0x18})) << "the program's stop";
    ASSERT_TRUE(board.stopWith('C', now));
    EXPECT_THAT(take(2'000), BytesAre(Bytes{'C', 0x00, 0xE0, 0x18})) << "a stop from outside";
}

TEST_F(BoardFixture, BreakpointSetAndClearRestoreMemory)
{
    bootDemo();
    drip({'B', 0x00, 0xE0, 0x04});
    const Bytes report = take();
    ASSERT_THAT(report, BytesAre(Bytes{'B', 0x00, 0xE1, 0xE6}));
    EXPECT_EQ(board.memory().wordAt(0xE004), BoardModel::kTrapWord);
    EXPECT_EQ(board.breakpoints().count(0xE004), 1u);

    // The PC hands the saved word back in the order it received it, high byte first: E1h returns
    // to E005h and E6h to E004h.
    drip({'E', 0x00, 0xE0, 0x04, report[2], report[3]});
    EXPECT_EQ(board.memoryByte(0xE004), 0xE6);
    EXPECT_EQ(board.memoryByte(0xE005), 0xE1);
    EXPECT_TRUE(board.breakpoints().empty());
    drip({'V', 'M', 0x00, 0xE0, 0x04});
    EXPECT_THAT(take(), testing::ElementsAreArray(
                            {0xE1, 0xE6, 0x00, 0xFF, 0x00, 0xE0, 0xF0, 0xF6, 0xFF, 0xC0, 0xF0,
                             0xF6, 0xF6, 0x00, 0x11, 0xE0, 0xF1, 0xF6, 0xF6, 0x02, 0x11, 0xBB,
                             0xF8, 0xE6, 0x00, 0x40, 0x09, 0xBB, 0xF2, 0xF2, 0xF6, 0x00}));
}

// The demo runs on the C166 core: the breakpoint at "loop" (E018h) is
// reached after the seven instructions of the module's start, then once
// every round of the running light.
TEST_F(BoardFixture, RunningIntoABreakpointStopsWithAnIReportWhenTheCodeGetsThere)
{
    bootDemo();
    drip({'B', 0x00, 0xE0, 0x18});
    EXPECT_THAT(take(), BytesAre(Bytes{'B', 0x00, 0x11, 0xBB}));
    send({'S'});
    EXPECT_THAT(take(2'000), BytesAre(Bytes{'I', 0x00, 0xE0, 0x18}));
    EXPECT_FALSE(board.running());
    // The trap is not counted as a step, and the IP is that of the trapped instruction, not the
    // one after it. Both matter for going on from here.
    EXPECT_EQ(board.stepCount(), 7u);
    EXPECT_EQ(board.registers()[1], 1) << "R1: Pattern := 1";
    EXPECT_EQ(board.port2(), 0);

    // Run again from the breakpoint: its CALLR is executed, NextPattern and
    // Delay run, and the loop comes round to it with the pattern doubled.
    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'I', 0x00, 0xE0, 0x18}));
    EXPECT_EQ(board.registers()[1], 2);
    EXPECT_EQ(board.port2(), 2);
    EXPECT_EQ(board.memory().wordAt(0xE018), BoardModel::kTrapWord) << "planted again";
}

// At the second stop at "loop" the registers are the program's own: R1 the
// pattern, R2 the counter just compared with 100 (so N and C are set), R8
// the delay counted down to 0.
TEST_F(BoardFixture, RegisterDumpAndPswAfterARunAreTheProgramsOwn)
{
    bootDemo();
    drip({'B', 0x00, 0xE0, 0x18});
    take();
    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'I', 0x00, 0xE0, 0x18}));
    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'I', 0x00, 0xE0, 0x18}));

    drip({'V', 'R'});
    // Each register takes two bytes, high byte first, so R1 fills places 2 and 3 and its value 2
    // lands in dump[3].
    Bytes dump(32, 0x00);
    dump[3] = 0x02; // R1
    EXPECT_THAT(take(), BytesAre(dump));
    drip({'P'});
    // The report carries the PSW in its last two bytes, high byte first: 0003h is N (1) plus C
    // (2).
    EXPECT_THAT(take(), BytesAre(Bytes{'P', 0x00, 0x00, 0x03}));
    EXPECT_EQ(board.psw(), 0x0003);
}

TEST_F(BoardFixture, EscStopsARunningProgramWithAnSReportAtItsIp)
{
    bootDemo();
    send({'S'});
    // No advance call is needed: the board catches up with its program when the ESC byte arrives
    // with the later time. 5 ms at about 0.9 us for 4 instructions is some 22'000 steps, so the
    // limit of 10'000 below leaves ample room.
    now += 5'000;
    send({0x1B});
    const Bytes report = take();
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], 'S');
    // Puts the 24-bit address together, high byte first. It must lie from E018h on because the
    // seven start instructions are long done after 5 ms.
    const std::uint32_t ip =
        static_cast<std::uint32_t>(report[1] << 16 | report[2] << 8 | report[3]);
    EXPECT_EQ(ip, board.ip());
    EXPECT_GE(ip, 0xE018u);
    EXPECT_LT(ip, 0xE062u);
    EXPECT_FALSE(board.running());
    EXPECT_GT(board.stepCount(), 10'000u) << "5 ms at 20 MHz";
    drip({'P'});
    const auto psw = take();
    ASSERT_EQ(psw.size(), 4u);
    EXPECT_EQ(psw[2] << 8 | psw[3], board.psw());
}

TEST_F(BoardFixture, ResetStopsAndWaitsForTheStartAddress)
{
    bootDemo();
    send({'S'});
    now += 30'000;
    send({'R'});
    EXPECT_THAT(take(), BytesAre(Bytes{'R', 0x00, 0x00, 0x00}));
    EXPECT_FALSE(board.running());
    EXPECT_EQ(board.stepCount(), 0u);
    EXPECT_EQ(board.psw(), 0);
    // The stack pointer is read through its memory address FE12h, so this also shows that a reset
    // puts the core's registers in memory back.
    EXPECT_EQ(board.memory().wordAt(0xFE12), 0xFC00) << "SP";
    drip({'A', 0x00, 0xE0, 0x00, 'P'});
    EXPECT_THAT(take(), BytesAre(Bytes{'P', 0x00, 0x00, 0x00}));
    EXPECT_EQ(board.ip(), 0xE000u);
}

// What the demo's source computes, seen at the line after Delay returns
// (E020h): each round the pattern moves one LED on, port 2 shows it, and
// the counter counts the times it came back to P2.0.
TEST_F(BoardFixture, TheDemoComputesWhatItsSourceSays)
{
    bootDemo();
    drip({'B', 0x00, 0xE0, 0x20});
    take();
    // These two follow the demo in the test's own arithmetic. Round 0 expects 2 and round 6
    // expects 128; in round 7 the 256 is too wide for eight LEDs, so the pattern falls back to 1
    // and the counter becomes 1. After 20 rounds they stand at 16 and 2.
    std::uint16_t pattern = 1;
    std::uint16_t counter = 0;
    for (int round = 0; round < 20; ++round) {
        send({'S'});
        ASSERT_THAT(take(), BytesAre(Bytes{'I', 0x00, 0xE0, 0x20})) << round;
        pattern = static_cast<std::uint16_t>(pattern * 2);
        if (pattern > 0xFF) {
            pattern = 1;
            ++counter;
        }
        EXPECT_EQ(board.memory().wordAt(0xF602), pattern) << "Pattern, round " << round;
        EXPECT_EQ(board.memory().wordAt(0xF600), counter) << "Counter, round " << round;
        EXPECT_EQ(board.port2(), pattern);
        EXPECT_EQ(board.memory().wordAt(0xFFC2), 0x00FF) << "DP2";
        EXPECT_EQ(board.registers()[8], 0) << "Delay counted down";
    }
}

// A breakpoint in Delay's loop (SUB R8,#1 at E036h) is hit each time the
// loop comes round, with the count one lower each time.
TEST_F(BoardFixture, ABreakpointInALoopIsHitEachTimeRound)
{
    bootDemo();
    drip({'B', 0x00, 0xE0, 0x36});
    take();
    // The stop comes before the SUB is executed, so the first hit still shows the full 40h. Six
    // stops follow, down to 3Bh, and each run first executes the instruction under the trap.
    for (std::uint16_t left = 0x40; left > 0x3A; --left) {
        send({'S'});
        ASSERT_THAT(take(), BytesAre(Bytes{'I', 0x00, 0xE0, 0x36}));
        EXPECT_EQ(board.registers()[8], left);
    }
}

// The second example runs into each run-time check in turn: each "run"
// goes on after the check's TRAP to the next one, and the recursion at the
// end overflows the stack at its CALLR.
TEST_F(BoardFixture, TheFaultsExampleStopsForEachReasonInTurn)
{
    bootImage("examples/demo/faults.hex");
    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'A', 0x00, 0xE0, 0x46})) << "index check";
    const auto r = board.registers();
    // The table holds the squares of 0 to 7, and 0 + 1 + 4 + 9 + 16 + 25 + 36 + 49 is 140. Index 8
    // is one past its end, which is what the index check catches.
    EXPECT_EQ(r[1], 140) << "Sum of the squares 0..49";
    EXPECT_EQ(r[3], 17) << "Mean: 140 DIV 8";
    EXPECT_EQ(r[4], 8) << "Index";
    EXPECT_EQ(board.memory().wordAt(0xFE0C), 4) << "MDH: 140 MOD 8";
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(board.memory().wordAt(0xF610 + 2 * i), i * i) << "Table[" << i << "]";

    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'M', 0x00, 0xE0, 0x58})) << "overflow check";
    // 85000 is 14C08h: the upper word 1 stands in MDH and 4C08h in MDL. V is set because the
    // product does not fit into 16 bits.
    EXPECT_EQ(board.memory().wordAt(0xFE0C), 0x0001) << "MDH: 17 x 5000 = 85000";
    EXPECT_EQ(board.memory().wordAt(0xFE0E), 0x4C08) << "MDL";
    EXPECT_NE(board.psw() & 0x0004, 0) << "V";

    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'C', 0x00, 0xE0, 0x76})) << "the recursion's CALLR";
    // From FC00h, 256 pushed words bring SP to FA00h, which is not yet below the limit. The next
    // push gives F9FEh and stops the program, with Depth at 256.
    EXPECT_EQ(board.memory().wordAt(0xF608), 0x0100) << "Depth";
    EXPECT_EQ(board.memory().wordAt(0xFE12), 0xF9FE) << "SP below STKOV (FA00h)";
    EXPECT_NE(board.memory().wordAt(0xFFAC) & 0x4000, 0) << "TFR: STKOF";
    EXPECT_EQ(board.log().back(), "stack overflow at 00E076h: SP F9FEh");

    // The report names the CALLR itself, so going on executes it once more and runs into the same
    // limit.
    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'C', 0x00, 0xE0, 0x76})) << "the CALLR again";
}

// An undefined opcode is a class B trap: an "S" report at its address and
// the trap named in the log.
TEST_F(BoardFixture, AClassBTrapStopsWithAnSReportAndSaysWhichInTheLog)
{
    bootDemo();
    // The changed byte is the opcode of the third instruction, so two normal ones run first. The
    // report has to show E008h, the faulty instruction, not the one behind it.
    board.setMemoryByte(0xE008, 0x3B); // MOV R0,#0 becomes undefined
    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'S', 0x00, 0xE0, 0x08}));
    EXPECT_EQ(board.log().back(), "class B trap at 00E008h: undefined opcode 3Bh");
    EXPECT_EQ(board.memory().wordAt(0xFFAC), 0x0080) << "TFR: UNDOPC";
}

// SRST resets the program: an "R" report, and the monitor waits for the
// start address as after the reset command.
TEST_F(BoardFixture, ASoftwareResetIsReportedAsAReset)
{
    bootDemo();
    // SRST takes four bytes and so covers the two-byte MOV at E008h and half of the instruction
    // after it. That half is never reached, as the reset comes first.
    const Bytes srst{0xB7, 0x48, 0xB7, 0xB7};
    for (std::uint32_t i = 0; i < 4; ++i)
        board.setMemoryByte(0xE008 + i, srst[i]);
    send({'S'});
    EXPECT_THAT(take(), BytesAre(Bytes{'R', 0x00, 0x00, 0x00}));
    EXPECT_EQ(board.ip(), 0xE000u);
}

// NMI from the console: "N" at the IP, and TFR says NMI.
TEST_F(BoardFixture, AnNmiFromOutsideStopsWithAnNReport)
{
    bootDemo();
    send({'S'});
    now += 1'000;
    EXPECT_TRUE(board.stopWith('N', now));
    // The stop has already taken effect here, so the IP no longer moves and can be compared with
    // the report taken later.
    const std::uint32_t ip = board.ip();
    EXPECT_THAT(take(), BytesAre(Bytes{'N', 0x00, static_cast<std::uint8_t>(ip >> 8),
                                       static_cast<std::uint8_t>(ip)}));
    EXPECT_EQ(board.memory().wordAt(0xFFAC), 0x8000);
}

// Set twice, a breakpoint still reports the program's own word, so that
// clearing it gives the program back.
TEST_F(BoardFixture, ABreakpointSetTwiceReportsTheProgramsWord)
{
    bootDemo();
    // At the second B the memory already holds the trap word. Reporting that word would make the
    // PC write a trap back when it clears the breakpoint.
    drip({'B', 0x00, 0xE0, 0x04, 'B', 0x00, 0xE0, 0x04});
    EXPECT_THAT(take(), BytesAre(Bytes{'B', 0x00, 0xE1, 0xE6, 'B', 0x00, 0xE1, 0xE6}));
}

// The pace: at 20 MHz the demo's Delay loop of 4 instructions takes 18
// states (0.9 us) a round; at a rate of 1000 instructions a second, 5 ms
// are 5 instructions.
TEST_F(BoardFixture, ThePaceDecidesHowFarTheProgramGets)
{
    bootDemo();
    board.setStepsPerSecond(1000, now);
    send({'S'});
    now += 5'000;
    board.advanceTo(now);
    EXPECT_EQ(board.stepCount(), 5u);
    // The five instructions begin at E000h, E004h, E008h, E00Ah and E00Eh, which leaves the IP at
    // E012h.
    EXPECT_EQ(board.ip(), 0xE012u);

    board.setClock(20'000'000, now);
    now += 1'000;
    board.advanceTo(now);
    // 1 ms at 0.9 us for 4 instructions is about 4'400 steps. The limits leave room on both sides
    // for the instructions outside the Delay loop.
    EXPECT_GT(board.stepCount(), 3'500u);
    EXPECT_LT(board.stepCount(), 5'500u);
}

struct StopCase
{
    const char* name;
    char letter;
    friend void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }
};

class TriggeredStops : public BoardFixture, public testing::WithParamInterface<StopCase>
{
};

TEST_P(TriggeredStops, ReportTheCurrentIp)
{
    bootDemo();
    send({'S'});
    now += 3'000;
    EXPECT_TRUE(board.stopWith(GetParam().letter, now));
    // Read once the board has stopped; the report has to carry this same address in three bytes,
    // high byte first, behind the chosen letter.
    const std::uint32_t ip = board.ip();
    EXPECT_THAT(take(),
                BytesAre(Bytes{static_cast<std::uint8_t>(GetParam().letter),
                               static_cast<std::uint8_t>(ip >> 16),
                               static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip)}));
    EXPECT_FALSE(board.running());
}

INSTANTIATE_TEST_SUITE_P(Letters, TriggeredStops,
                         testing::Values(StopCase{"A", 'A'}, StopCase{"C", 'C'}, StopCase{"I", 'I'},
                                         StopCase{"M", 'M'}, StopCase{"N", 'N'},
                                         StopCase{"S", 'S'}),
                         RowName());

TEST_F(BoardFixture, StopTriggerOutsideTheMonitorSendsNothing)
{
    // The board still waits for its zero byte, where no program can be stopped, so the request is
    // refused with false and nothing is queued.
    EXPECT_FALSE(board.stopWith('M', now));
    EXPECT_THAT(take(), BytesAre(Bytes{}));
}

// --- faults in the monitor ----------------------------------------------------

TEST_F(BoardFixture, SplitReportSendsItsSecondHalfLater)
{
    bootDemo();
    board.config().faults.splitReports = true;
    send({'P'});
    const std::int64_t at = now;
    // The first two bytes leave at the normal time. The other two are still missing at 20 ms but
    // have come by 40 ms, so a reader with a short timeout sees half a report.
    EXPECT_THAT(board.takeOutput(at + 5'000), BytesAre(Bytes{'P', 0x00}));
    EXPECT_TRUE(board.takeOutput(at + 20'000).empty());
    EXPECT_THAT(board.takeOutput(at + 40'000), BytesAre(Bytes{0x00, 0x00}));
}

TEST_F(BoardFixture, ShortDumpsAndTheNextShortDump)
{
    bootDemo();
    // This works once: the next dump is cut to 16 bytes, and the one after it has its full 32. The
    // shortDumps setting below stays on and cuts to the length in shortDumpBytes.
    board.shortenNextDump();
    drip({'V', 'R'});
    EXPECT_EQ(take().size(), 16u);
    drip({'V', 'R'});
    EXPECT_EQ(take().size(), 32u);
    board.config().faults.shortDumps = true;
    board.config().faults.shortDumpBytes = 5;
    drip({'V', 'M', 0x00, 0xE0, 0x00});
    EXPECT_EQ(take().size(), 5u);
}

TEST_F(BoardFixture, NoBreakReportsStillPlantsTheTrap)
{
    bootDemo();
    board.config().faults.noBreakReports = true;
    drip({'B', 0x00, 0xE0, 0x00});
    // Without the report the PC never learns the word that the trap replaced, yet the memory has
    // changed.
    EXPECT_THAT(take(), BytesAre(Bytes{}));
    EXPECT_EQ(board.memory().wordAt(0xE000), BoardModel::kTrapWord);
}

TEST_F(BoardFixture, GarbageUnknownReportAndHangUp)
{
    bootDemo();
    board.injectGarbage(Bytes{0xFF, 0x00, 0x7E}, now);
    board.sendUnknownReport(now, 'x');
    EXPECT_THAT(take(), BytesAre(Bytes{0xFF, 0x00, 0x7E, 'x', 0x00, 0x00, 0x00}));

    // The reply to P is still waiting when the line is hung up. It must be lost along with the
    // answer to the later dump request.
    drip({'P'});
    board.hangUp();
    EXPECT_TRUE(board.hungUp());
    drip({'V', 'R'});
    EXPECT_THAT(take(), BytesAre(Bytes{}));

    // Starting over also brings the line back and clears the memory, so the image has to be loaded
    // again.
    board.resetToBootstrap();
    EXPECT_FALSE(board.hungUp());
    EXPECT_EQ(board.phase(), BoardPhase::WaitingForZero);
    EXPECT_EQ(board.memoryByte(0xE000), 0);
    drip({0x00});
    EXPECT_THAT(take(), BytesAre(Bytes{0xD5}));
}

// --- bytes the board lets go by -------------------------------------------------

Bytes repeated(const Bytes& pattern, std::size_t times)
{
    Bytes bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    return bytes;
}

struct SkippedCase
{
    const char* name;
    bool inMonitor; // else before the zero byte
    Bytes bytes;
    std::string line; // the one line for the whole run
    friend void PrintTo(const SkippedCase& row, std::ostream* out) { *out << row.name; }
};

class SkippedRuns : public BoardFixture, public testing::WithParamInterface<SkippedCase>
{
};

TEST_P(SkippedRuns, AreLoggedAsOneLineOnceTheBytesStop)
{
    if (GetParam().inMonitor)
        bootDemo();
    // Counted after the boot, which writes lines of its own, so that the run can be held to
    // exactly one new line.
    const std::size_t before = board.log().size();
    drip(GetParam().bytes);
    const std::int64_t last = now - 1;
    board.advanceTo(last + BoardModel::kSkippedQuietUs - 1);
    EXPECT_EQ(board.log().size(), before) << "the run may still go on";
    // The run has no end mark, so the board needs a wake-up call to write its line after the quiet
    // time. Each further byte puts that moment off, as it counts from the last one.
    ASSERT_EQ(board.nextWakeUs(), last + BoardModel::kSkippedQuietUs);
    board.advanceTo(last + BoardModel::kSkippedQuietUs);
    ASSERT_EQ(board.log().size(), before + 1);
    EXPECT_EQ(board.log().back(), GetParam().line);
}

// The two long runs hold 50'000 x 2 and 30'000 x 3 bytes. The line gives the full number but lists
// just the first eight bytes, which keeps it short however long the noise lasts.
INSTANTIATE_TEST_SUITE_P(
    Runs, SkippedRuns,
    testing::Values(SkippedCase{"OneByteBeforeTheZeroByte",
                                false,
                                {0x55},
                                "bootstrap: 1 byte ignored, waiting for 00h: 55h"},
                    SkippedCase{"NoiseBeforeTheZeroByte", false, repeated({0x55, 0xAA}, 50'000),
                                "bootstrap: 100000 bytes ignored, waiting for 00h: "
                                "55h AAh 55h AAh 55h AAh 55h AAh ..."},
                    SkippedCase{"BytesThatStartNoMonitorCommand", true,
                                repeated({'Z', 'V', 'X'}, 30'000),
                                "monitor: 90000 bytes that start no command dropped: "
                                "5Ah 56h 58h 5Ah 56h 58h 5Ah 56h ..."}),
    RowName());

TEST_F(BoardFixture, ARunEndsWhenTheBoardLogsSomethingElse)
{
    bootDemo();
    // The reset writes its own line, so the first two Z must be logged before it. The last Z
    // begins a new run, which the quiet time inside take() closes.
    drip({'Z', 'Z', 'R', 'Z'});
    take();
    const auto& log = board.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "monitor: 2 bytes that start no command dropped: 5Ah 5Ah");
    EXPECT_EQ(log[log.size() - 2], "program reset");
    EXPECT_EQ(log.back(), "monitor: 1 byte that start no command dropped: 5Ah");
}

TEST_F(BoardFixture, ABoardBusySendingLosesWhatComesMeanwhileAndSaysSo)
{
    bootDemo();
    // Nine register dumps asked for at once: eight fill the 256-byte buffer,
    // the ninth request is lost.
    send(repeated({'V', 'R'}, 9));
    // 8 x 32 is 256. The ninth V R finds the buffer full, and its 2 bytes are the ones counted in
    // the log. Once the buffer has drained, the same request is answered again.
    EXPECT_EQ(board.transmitQueued(), 256u);
    EXPECT_EQ(take(1'000'000).size(), 256u);
    EXPECT_EQ(board.log().back(),
              "overrun: 2 bytes from the PC lost while 256 reply bytes waited to go out");

    drip({'V', 'R'});
    EXPECT_EQ(take().size(), 32u);
}

TEST_F(BoardFixture, AFloodOfCommandsKeepsTheBoardToItsBufferAndOneLogLine)
{
    bootDemo();
    const std::size_t before = board.log().size();
    const Bytes burst = repeated({'V', 'R'}, 1000);
    std::size_t answered = 0;
    std::size_t mostQueued = 0;
    for (int ms = 0; ms < 1000; ++ms) { // 2 MB in a second
        send(burst);
        mostQueued = std::max(mostQueued, board.transmitQueued());
        now += 1'000;
        answered += board.takeOutput(now).size();
    }
    // A request is read only while fewer than 256 bytes wait.
    EXPECT_LE(mostQueued, 256u + BoardModel::kDumpSize);
    // While bytes are still being lost, the overrun stays open and writes nothing; its one line
    // comes after the flood has ended.
    EXPECT_EQ(board.log().size(), before) << board.log().back();
    // The line was busy all the while, and no faster than 38400 baud.
    EXPECT_GE(answered, 3'500u);
    // 1 s divided by 260 us is 3846 bytes, the most the line can carry in that time.
    EXPECT_LE(answered, 1'000'000 / kByteUs);

    answered += take(1'000'000).size();
    ASSERT_EQ(board.log().size(), before + 1);
    // Each 32 answered bytes stand for one request of 2 bytes that was read; the rest of the
    // 2'000'000 was lost. With 4000 answered bytes that would be 125 requests, so 250 bytes read
    // and 1'999'750 lost.
    const std::size_t lost = 2'000'000 - answered / BoardModel::kDumpSize * 2;
    EXPECT_EQ(board.log().back(), "overrun: " + std::to_string(lost) +
                                      " bytes from the PC lost while 256 reply bytes waited "
                                      "to go out");
}

TEST_F(BoardFixture, BytesThePcDoesNotTakeAreBoundedToo)
{
    bootDemo();
    // Replies go out at once, so the transmit buffer never fills; nothing
    // takes them.
    board.config().baudRate = 0;
    board.config().replyLatencyUs = 0;
    for (int i = 0; i < 3000; ++i) // 96000 reply bytes
        send({'V', 'R'});
    board.advanceTo(now + 1); // the last replies go out as well
    // 3000 x 32 is 96'000 bytes, of which 65'536 are kept. The other 30'464 are dropped and
    // reported in a single line after the quiet time.
    EXPECT_EQ(board.untaken(), BoardModel::kMaxUntakenBytes);
    board.advanceTo(now + 1 + BoardModel::kSkippedQuietUs);
    EXPECT_EQ(board.log().back(), "line: 30464 bytes lost after 65536 that the PC did not take");
    EXPECT_EQ(take().size(), BoardModel::kMaxUntakenBytes);
}

TEST_F(BoardFixture, RepliesQueueBehindEachOtherOnTheLine)
{
    bootDemo();
    send({'P', 'V', 'R'});
    const std::int64_t at = now;
    const std::int64_t latency = board.config().replyLatencyUs;
    EXPECT_EQ(board.takeOutput(at + latency + 4 * kByteUs).size(), 4u);
    // The dump starts right behind the 4 report bytes, without a second latency, so its last byte
    // is due after 4 + 32 = 36 byte times. One microsecond earlier 35 are through, 4 of them
    // already taken.
    EXPECT_EQ(board.takeOutput(at + latency + 36 * kByteUs - 1).size(), 31u);
    EXPECT_EQ(board.takeOutput(at + latency + 36 * kByteUs).size(), 1u);
}

} // namespace
