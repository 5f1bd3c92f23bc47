/*
 * Runs BoardComDriver against an in-process board and checks what a caller of the serial functions
 * sees: result codes, recorded traffic and elapsed time. Time is the fixture's clockUs, which the
 * driver reads through one callback and advances through the other; a test may also push it
 * forward to let an answer arrive. Bytes written move the board from its wait for a zero byte
 * through loader, second stage and image to the monitor, and its answers come back through ComRead
 * into ComBuffer. Reads and writes need an open driver, so tests that transfer data begin with
 * openAt38400.
 */
#include "board_com_driver.h"
#include "board_test_support.h"

namespace {

// The driver on a board, with a virtual clock that moves only in waitUs.
class DriverFixture : public testing::Test
{
protected:
    DriverFixture()
        : driver(
              board, [this] { return clockUs; },
              [this](std::int64_t us) {
                  clockUs += us;
                  ++waits;
              })
    {
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on with a driver that
    // may not be open.
    void openAt38400()
    {
        ASSERT_EQ(driver.ComOpen(1, 38400, 8, 0, 1), 0);
        ASSERT_EQ(driver.ComSetTimeouts(0, 1, 1, 0, 0), 0); // n + 1 ms per read
    }
    // Copies the bytes, so a later read cannot change them. The count must not exceed the size of
    // ComBuffer.
    Bytes buffer(std::int32_t count) const
    {
        return Bytes(driver.ComBuffer().begin(), driver.ComBuffer().begin() + count);
    }

    // The board and the clock stand before the driver, which is built on them: members are
    // constructed in this order and destroyed in reverse.
    BoardModel board;
    std::int64_t clockUs = 0;
    int waits = 0;
    BoardComDriver driver;
};

TEST_F(DriverFixture, RecordsOpenSettingsAndTimeouts)
{
    openAt38400();
    ASSERT_EQ(driver.opens().size(), 1u);
    EXPECT_EQ(driver.opens()[0].device, "COM1");
    EXPECT_EQ(driver.opens()[0].baudRate, 38400u);
    EXPECT_EQ(driver.opens()[0].dataBits, 8);
    EXPECT_EQ(driver.opens()[0].stopBits, 1);
    ASSERT_EQ(driver.timeoutsSet().size(), 1u);
    EXPECT_EQ(driver.timeoutsSet()[0].readMultiplier, 1u);
    EXPECT_EQ(driver.timeoutsSet()[0].readConstant, 1u);
    // A further open while one is in force gives -2 and leaves the first usable, as the successful
    // close shows. Once closed, each call below gives -1, a second close included.
    EXPECT_EQ(driver.ComOpen(2, 38400, 8, 0, 1), -2);
    EXPECT_EQ(driver.ComClose(), 0);
    EXPECT_EQ(driver.ComClose(), -1);
    EXPECT_EQ(driver.ComWrite(Bytes{0}), -1);
    EXPECT_EQ(driver.ComRead(1), -1);
    EXPECT_EQ(driver.ComSetTimeouts(0, 1, 1, 0, 0), -1);
}

TEST_F(DriverFixture, OpenAndTimeoutFailuresOnRequest)
{
    driver.options().acceptedDevice = "/dev/board";
    // Port 1 stands for the device COM1, which is not the accepted one, hence -3. The same
    // settings succeed when the accepted name is given.
    EXPECT_EQ(driver.ComOpen(1, 38400, 8, 0, 1), -3);
    EXPECT_EQ(driver.ComOpenDevice("/dev/board", 38400, 8, 0, 1), 0);
    driver.options().setTimeoutsResult = -2;
    EXPECT_EQ(driver.ComSetTimeouts(0, 1, 1, 0, 0), -2);
    EXPECT_EQ(driver.ComClose(), 0);
    // A forced result wins even over the accepted device, and the driver must then stay closed.
    driver.options().openResult = -5;
    EXPECT_EQ(driver.ComOpenDevice("/dev/board", 38400, 8, 0, 1), -5);
    EXPECT_FALSE(driver.isOpen());
}

TEST_F(DriverFixture, AReadWithNothingComingReturnsZeroAfterItsTimeout)
{
    openAt38400();
    const auto start = clockUs;
    EXPECT_EQ(driver.ComRead(4), 0);
    EXPECT_EQ(clockUs - start, 5'000); // 1 ms x 4 + 1 ms, on the virtual clock
}

TEST_F(DriverFixture, AReadReturnsAsSoonAsAllBytesAreThere)
{
    openAt38400();
    ASSERT_EQ(driver.ComWrite(Bytes{0x00}), 1);
    const auto start = clockUs;
    ASSERT_EQ(driver.ComRead(1), 1);
    EXPECT_EQ(driver.ComBuffer()[0], 0xD5);
    EXPECT_LE(clockUs - start, 500); // latency and one byte time, in 100 us steps
}

TEST_F(DriverFixture, AShortArrivalReturnsWhatCameAfterTheTimeout)
{
    openAt38400();
    ASSERT_EQ(driver.ComWrite(Bytes{0x00}), 1);
    const auto start = clockUs;
    // One byte of four came. The timeout is reckoned from the four asked for, 4 x 1 ms + 1 ms, not
    // from the one received.
    EXPECT_EQ(driver.ComRead(4), 1);
    EXPECT_EQ(clockUs - start, 5'000);
}

TEST_F(DriverFixture, WritesTakeTheirWireTime)
{
    openAt38400();
    const auto start = clockUs;
    ASSERT_EQ(driver.ComWrite(Bytes{0x00}), 1);
    ASSERT_EQ(driver.ComWrite(loaderBytes()), 32);
    // A byte is ten bits on the wire with its start and stop bit: 10 / 38400 s is about 260 us.
    // One byte and the 32 of the loader make 33 x 260 = 8,580 us.
    EXPECT_EQ(clockUs - start, 33 * 260);
    EXPECT_EQ(board.phase(), BoardPhase::Stage2);
    // Without wire time a write costs nothing on the clock, yet the board still receives it and
    // moves on to the next phase.
    driver.options().wireTime = false;
    const auto later = clockUs;
    ASSERT_EQ(driver.ComWrite(Bytes{0xB7, 0xB7}), 2);
    EXPECT_EQ(clockUs, later);
    EXPECT_EQ(board.phase(), BoardPhase::Image);
}

TEST_F(DriverFixture, TheNthWriteCanBeShort)
{
    openAt38400();
    // Writes count from 1, so this cuts the loader to its first 10 bytes. The record keeps what
    // went out, not what was offered, and the third write is whole again.
    driver.shortenWrite(2, 10);
    EXPECT_EQ(driver.ComWrite(Bytes{0x00}), 1);
    EXPECT_EQ(driver.ComWrite(loaderBytes()), 10);
    EXPECT_EQ(driver.ComWrite(loaderBytes()), 32);
    ASSERT_EQ(driver.writes().size(), 3u);
    EXPECT_EQ(driver.writes()[1].size(), 10u);
    // The numbering starts again with each open.
    ASSERT_EQ(driver.ComClose(), 0);
    openAt38400();
    EXPECT_EQ(driver.ComWrite(Bytes{0x00}), 1);
    EXPECT_EQ(driver.ComWrite(loaderBytes()), 10);
}

TEST_F(DriverFixture, HangUpMakesTheLineGoneAndReadsReturnAtOnce)
{
    openAt38400();
    EXPECT_FALSE(driver.lineGone());
    board.hangUp();
    EXPECT_TRUE(driver.lineGone());
    const auto start = clockUs;
    // A line that is gone cannot deliver, so the read must not sit out its 5 ms. The driver still
    // counts as open, which is why the write gives 0 and not the -1 of a closed one.
    EXPECT_EQ(driver.ComRead(4), 0);
    EXPECT_EQ(clockUs, start);
    EXPECT_EQ(driver.ComWrite(Bytes{'P'}), 0);
}

TEST_F(DriverFixture, EachOpenFindsTheBoardInBootstrapMode)
{
    openAt38400();
    // The answer to this byte is left unread, so that the second open has something old to
    // discard.
    driver.ComWrite(Bytes{0x00});
    driver.ComWrite(loaderBytes());
    ASSERT_EQ(board.phase(), BoardPhase::Stage2);
    driver.ComClose();
    openAt38400();
    EXPECT_EQ(board.phase(), BoardPhase::WaitingForZero);
    EXPECT_EQ(driver.ComRead(1), 0); // the old identification byte was purged
}

// The whole connect as the debugger makes it, compared on the wire.
TEST_F(DriverFixture, AWholeConnectOnTheWire)
{
    openAt38400();
    const Bytes stage2 = readBytes(sourcePath("examples/demo/stage2.bin"));
    const auto lines = readLines(sourcePath("examples/demo/demo.hex"));

    ASSERT_EQ(driver.ComWrite(Bytes{0x00}), 1);
    clockUs += 10'000;
    ASSERT_EQ(driver.ComRead(1), 1);
    EXPECT_EQ(driver.ComBuffer()[0], 0xD5);
    ASSERT_EQ(driver.ComWrite(loaderBytes()), 32);
    // Blocks of 80 bytes, the last one shorter. The expected list below has exactly two of them,
    // so stage2.bin must be longer than 80 bytes and no longer than 160.
    for (std::size_t at = 0; at < stage2.size(); at += 80) {
        const auto end = std::min(stage2.size(), at + 80);
        const Bytes block(stage2.begin() + static_cast<std::ptrdiff_t>(at),
                          stage2.begin() + static_cast<std::ptrdiff_t>(end));
        ASSERT_EQ(driver.ComWrite(block), static_cast<std::int32_t>(block.size()));
    }
    // Moves the clock past the board's start of the second stage, so that the acknowledge is there
    // when the read begins.
    clockUs += 200'000;
    ASSERT_EQ(driver.ComRead(1), 1);
    EXPECT_EQ(driver.ComBuffer()[0], 0x01);
    for (const auto& line : lines) {
        ASSERT_EQ(driver.ComWrite(bytesOf(line)), static_cast<std::int32_t>(line.size()));
        clockUs += 1'000;
    }
    EXPECT_EQ(board.phase(), BoardPhase::Monitor);

    // One entry for each ComWrite, so the comparison covers where the writes were divided as well
    // as their bytes.
    std::vector<Bytes> expected{{0x00},
                                loaderBytes(),
                                Bytes(stage2.begin(), stage2.begin() + 80),
                                Bytes(stage2.begin() + 80, stage2.end())};
    for (const auto& line : lines)
        expected.push_back(bytesOf(line));
    EXPECT_EQ(driver.writes(), expected);
    EXPECT_THAT(driver.bytesRead(), BytesAre(Bytes{0xD5, 0x01}));

    // The command carries its address in three bytes, highest first. The answer repeats the letter
    // and ends in the word at E000 as 5A A5, high byte first.
    ASSERT_EQ(driver.ComWrite(Bytes{'B', 0x00, 0xE0, 0x00}), 4);
    clockUs += 100'000;
    ASSERT_EQ(driver.ComRead(4), 4);
    EXPECT_THAT(buffer(4), BytesAre(Bytes{'B', 0x00, 0x5A, 0xA5}));
}

TEST_F(DriverFixture, AReadOfADumpWaitsForAllOfIt)
{
    openAt38400();
    driver.options().wireTime = false;
    driver.ComWrite(bootToImage());
    // The HEX end record alone, with no data before it, is enough to finish the image and start
    // the monitor.
    driver.ComWrite(bytesOf(":00000001FF"));
    clockUs += 10'000;
    // Both answers must be taken out first, or they would count towards the 32 bytes of the dump.
    ASSERT_EQ(driver.ComRead(2), 2); // identification and acknowledge
    driver.ComWrite(Bytes{'V', 'R'});
    const auto start = clockUs;
    ASSERT_EQ(driver.ComRead(32), 32);
    // Switching wire time off spares the writes only; the dump still arrives byte by byte. It
    // needs at least 32 x 260 = 8,320 us and must be complete before the timeout of 32 + 1 ms.
    EXPECT_GE(clockUs - start, 32 * 260);
    EXPECT_LE(clockUs - start, 33'000);
}

} // namespace
