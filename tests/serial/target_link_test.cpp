/*
 * Tests TargetLink first against RecordingDriver, which has no device and notes what it is asked,
 * and then against a real SerialPort on a pseudo terminal. OpenTarget turns a name into a device,
 * opens it at a fixed line setting, sets the time-outs, and closes the device again if a step
 * after the opening fails. SendBytes and ReceiveBytes then move bytes between the driver and TxBuf
 * and RxBuf, whose positions count from 1. ReceiveWaitingBytes puts a look at the line before the
 * read, so that an idle line costs no waiting. The recorder covers exact arguments and call
 * counts, the pseudo terminal timing and hang-ups.
 */
#include "target_link.h"

#include "pty_pair.h"
#include "serial_port.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A driver that records what the link asks of it and answers as told.
// "Opening" succeeds in the driver's sense for the results after the device
// open (0, -1, -4, -5), as the real driver keeps the device then.
class RecordingDriver final : public ComDriver
{
public:
    // Notes the request before the open check, so refused calls are recorded too. A second open
    // answers -2 and leaves the state alone.
    std::int32_t ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                               std::uint8_t dataBits, std::uint8_t parity,
                               std::uint8_t stopBits) override
    {
        opens.push_back({device, baudRate, dataBits, parity, stopBits});
        if (m_open)
            return -2;
        m_open = openResult == 0 || openResult == -1 || openResult == -4 || openResult == -5;
        return openResult;
    }
    std::int32_t ComSetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                std::uint32_t writeConstant) override
    {
        // Kept even when the answer is a refusal; an empty optional therefore means that the call
        // was never made.
        timeouts = {readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant};
        return m_open ? timeoutsResult : -1;
    }
    // Takes all bytes at once and keeps one entry for each call, so an empty write can be told
    // from no write.
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override
    {
        if (!m_open)
            return -1;
        writes.emplace_back(bytes.begin(), bytes.end());
        return static_cast<std::int32_t>(bytes.size());
    }
    // Hands out the front of incoming without waiting. The requested size is noted even when the
    // port is closed, and buffer positions past the count keep their old bytes.
    std::int32_t ComRead(std::uint32_t n) override
    {
        readSizes.push_back(n);
        if (!m_open)
            return -1;
        const std::size_t count = std::min<std::size_t>(n, incoming.size());
        std::copy_n(incoming.begin(), count, m_buffer.begin());
        incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<std::int32_t>(count);
    }
    std::int32_t ComClose() override
    {
        // Counts calls on a closed port too, so a needless close shows up in a test.
        ++closes;
        if (!m_open)
            return -1;
        m_open = false;
        return 0;
    }
    Pending ComPending() override { return pending; }
    const std::array<std::uint8_t, kBufferSize>& ComBuffer() const override { return m_buffer; }
    bool isOpen() const override { return m_open; }
    // A made-up name that no environment variable can change, so a test can tell which port number
    // was picked.
    std::string deviceForPort(std::uint8_t port) const override
    {
        return "port" + std::to_string(port);
    }

    // With Unknown as the start value the link cannot rely on the look and has to read.
    Pending pending = Pending::Unknown;
    std::int32_t openResult = 0;
    std::int32_t timeoutsResult = 0;
    std::vector<OpenSettings> opens;
    std::optional<Timeouts> timeouts;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<std::uint32_t> readSizes;
    // Bytes the far end is taken to have sent; each read removes what it returns.
    std::vector<std::uint8_t> incoming;
    int closes = 0;

private:
    bool m_open = false;
    std::array<std::uint8_t, kBufferSize> m_buffer{};
};

// Both ends are included and positions start at 1. The buffer's length is ignored on purpose, so
// bytes left from an earlier receive can be seen.
std::vector<std::uint8_t> rxPositions(const TargetLink& link, int from, int to)
{
    std::vector<std::uint8_t> bytes;
    for (int position = from; position <= to; ++position)
        bytes.push_back(link.RxBuf[position]);
    return bytes;
}

// ---------------------------------------------------------------- names

struct NameCase
{
    const char* name;
    std::string portName;
    std::string device; // empty: nothing may be opened
    friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }
};

class OpenTargetNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(OpenTargetNameTest, NameSelectsThePortOrNothing)
{
    const NameCase& row = GetParam();
    RecordingDriver driver;
    TargetLink link(driver);
    // Set beforehand so that a refused name has to clear it; a value that started out false would
    // prove nothing.
    link.TargetOpen = true;

    const bool opened = link.OpenTarget(row.portName);

    EXPECT_EQ(opened, !row.device.empty());
    EXPECT_EQ(link.TargetOpen, opened);
    if (row.device.empty()) {
        // A refused name must not reach the driver at all. The text after the check is evaluated
        // only when it fails, so front() is not called on an empty list.
        EXPECT_TRUE(driver.opens.empty()) << "opened " << driver.opens.front().device;
        EXPECT_FALSE(driver.timeouts.has_value());
        return;
    }
    ASSERT_EQ(driver.opens.size(), 1u);
    const auto& open = driver.opens.front();
    EXPECT_EQ(open.device, row.device);
    EXPECT_EQ(open.baudRate, 38400u);
    EXPECT_EQ(open.dataBits, 8);
    EXPECT_EQ(open.parity, 0);
    EXPECT_EQ(open.stopBits, 0);
    ASSERT_TRUE(driver.timeouts.has_value());
    // With these values a read of n bytes waits at most n * 1 + 1 ms, for example 5 ms for 4
    // bytes, and gaps between bytes have no limit of their own.
    EXPECT_EQ(driver.timeouts->readInterval, 0u);
    EXPECT_EQ(driver.timeouts->readMultiplier, 1u);
    EXPECT_EQ(driver.timeouts->readConstant, 1u);
    EXPECT_EQ(driver.timeouts->writeMultiplier, 1u);
    EXPECT_EQ(driver.timeouts->writeConstant, 1u);
}

// Accepted are an optional upper-case COM followed by digits worth 1 to 9, so COM03 is port 3, or
// a path that starts with a slash. The twenty nines do not fit in 64 bits and must not wrap round
// to a valid port. The two names with a zero byte are built with an explicit length, since a plain
// literal would end at that byte and look valid.
INSTANTIATE_TEST_SUITE_P(
    Names, OpenTargetNameTest,
    testing::Values(NameCase{"Com1", "COM1", "port1"}, NameCase{"Plain1", "1", "port1"},
                    NameCase{"Com3", "COM3", "port3"}, NameCase{"Com9", "COM9", "port9"},
                    NameCase{"LeadingZero", "COM03", "port3"}, NameCase{"LowerCase", "com1", ""},
                    NameCase{"ComAlone", "COM", ""}, NameCase{"Com10", "COM10", ""},
                    NameCase{"Com0", "COM0", ""}, NameCase{"Plain0", "0", ""},
                    NameCase{"TrailingBlank", "COM1 ", ""}, NameCase{"LeadingBlank", " 1", ""},
                    NameCase{"BlankAfterCom", "COM 1", ""}, NameCase{"Sign", "+1", ""},
                    NameCase{"Minus", "COM-1", ""}, NameCase{"Empty", "", ""},
                    NameCase{"Hex", "0x1", ""}, NameCase{"ComTwice", "COMCOM1", ""},
                    NameCase{"ComAtTheEnd", "1COM", ""},
                    NameCase{"Huge", "COM99999999999999999999", ""},
                    NameCase{"NulInside", std::string("1\0", 2), ""},
                    NameCase{"DevicePath", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                    NameCase{"RelativePath", "dev/ttyS0", ""},
                    NameCase{"PathWithNul", std::string("/dev/null\0x", 11), ""},
                    NameCase{"WindowsName", "\\\\.\\COM1", ""}),
    RowName());

// ---------------------------------------------------------------- failures

struct FailureCase
{
    const char* name;
    std::int32_t openResult;
    // Comes into play only when openResult is 0, because the time-outs are set after a successful
    // open.
    std::int32_t timeoutsResult;
    // False for -3 alone, where no device was opened and there is nothing to close.
    bool closedAgain;
    friend void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
};

class OpenTargetFailureTest : public testing::TestWithParam<FailureCase>
{
};

TEST_P(OpenTargetFailureTest, DeviceOpenedByAFailedOpenTargetIsClosedAgain)
{
    const FailureCase& row = GetParam();
    RecordingDriver driver;
    driver.openResult = row.openResult;
    driver.timeoutsResult = row.timeoutsResult;
    TargetLink link(driver);

    EXPECT_FALSE(link.OpenTarget("COM2"));
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_FALSE(driver.isOpen());
    // The exact count matters: a missing close blocks the next connect, and an extra one is made
    // on a port the call did not open.
    EXPECT_EQ(driver.closes, row.closedAgain ? 1 : 0);
    // What the message about it is made from.
    EXPECT_EQ(link.lastOpenFailure().device, driver.deviceForPort(2));
    // The reported result is that of the step that failed, so the row refused at the time-outs
    // gives -2.
    EXPECT_EQ(link.lastOpenFailure().result,
              row.openResult != 0 ? row.openResult : row.timeoutsResult);
    // Needed beside the result because -2 is also what a device open answers on a busy port.
    EXPECT_EQ(link.lastOpenFailure().timeoutsRefused, row.openResult == 0);

    // A later connect can succeed.
    driver.openResult = 0;
    driver.timeoutsResult = 0;
    // Works only because the failed call closed the device; a driver still open would answer -2
    // here.
    EXPECT_TRUE(link.OpenTarget("COM2"));
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenTargetFailureTest,
                         testing::Values(FailureCase{"BadSetting", -1, 0, true},
                                         FailureCase{"DeviceDidNotOpen", -3, 0, false},
                                         FailureCase{"SettingsNotReadable", -4, 0, true},
                                         FailureCase{"SettingsNotApplied", -5, 0, true},
                                         FailureCase{"TimeoutsRefused", 0, -2, true}),
                         RowName());

// The driver answers -2, and the link must not close a device that this call did not open.
// TargetOpen still turns false, although the driver remains open on the first port.
TEST(OpenTargetFailure, PortOpenBeforeTheCallIsNotClosedByIt)
{
    RecordingDriver driver;
    TargetLink link(driver);
    ASSERT_TRUE(link.OpenTarget("COM1"));
    EXPECT_FALSE(link.OpenTarget("COM2"));
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_TRUE(driver.isOpen());
    EXPECT_EQ(driver.closes, 0);
}

// ---------------------------------------------------------------- buffers

TEST(TargetLinkBuffers, SendBytesSendsPositionsOneToNWhateverTheLengthSays)
{
    RecordingDriver driver;
    TargetLink link(driver);
    ASSERT_TRUE(link.OpenTarget("1"));
    for (int position = 1; position <= ShortBytes::kCapacity; ++position)
        link.TxBuf[position] = static_cast<std::uint8_t>(position);
    // Far below what is sent next, which shows that the argument alone decides how many bytes go
    // out.
    link.TxBuf.setLength(2);

    EXPECT_EQ(link.SendBytes(5), 5);
    EXPECT_EQ(link.SendBytes(0), 0);
    // A negative count is treated as 0 and does not turn into a huge unsigned size.
    EXPECT_EQ(link.SendBytes(-7), 0);
    EXPECT_EQ(link.SendBytes(80), 80);
    ASSERT_EQ(driver.writes.size(), 4u);
    EXPECT_EQ(hexBytes(driver.writes[0]), "01 02 03 04 05");
    EXPECT_TRUE(driver.writes[1].empty()) << "SendBytes(0) makes one empty write";
    EXPECT_TRUE(driver.writes[2].empty());
    EXPECT_EQ(driver.writes[3].size(), 80u);
    EXPECT_EQ(driver.writes[3].back(), 80);
    // Sending leaves the length as the caller set it.
    EXPECT_EQ(link.TxBuf.length(), 2);
}

TEST(TargetLinkBuffers, ReceiveBytesStoresAtMost80AndReturnsTheWholeCount)
{
    RecordingDriver driver;
    TargetLink link(driver);
    ASSERT_TRUE(link.OpenTarget("1"));
    // Values 1 to 100, so that each byte equals the position it should land on.
    for (int i = 0; i < 100; ++i)
        driver.incoming.push_back(static_cast<std::uint8_t>(i + 1));

    // The result can be larger than the stored length: 100 bytes were taken from the driver, but
    // positions end at 80 and the last 20 do not reach RxBuf.
    EXPECT_EQ(link.ReceiveBytes(100), 100);
    EXPECT_EQ(link.RxBuf.length(), 80);
    EXPECT_EQ(link.RxBuf[1], 1);
    EXPECT_EQ(link.RxBuf[80], 80);
}

TEST(TargetLinkBuffers, ReceiveBytesKeepsLaterPositionsAndEmptiesOnNothing)
{
    RecordingDriver driver;
    TargetLink link(driver);
    ASSERT_TRUE(link.OpenTarget("1"));
    // The first receive takes four bytes and leaves B1 for the second one.
    driver.incoming = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1};
    ASSERT_EQ(link.ReceiveBytes(4), 4);

    EXPECT_EQ(link.ReceiveBytes(4), 1);
    EXPECT_EQ(link.RxBuf.length(), 1);
    // One byte came, so position 1 alone is overwritten. Positions 2 to 4 lie past the length but
    // keep the earlier bytes.
    EXPECT_EQ(hexBytes(rxPositions(link, 1, 4)), "B1 A2 A3 A4");

    // Nothing came: the length drops to 0 while the stored bytes stay.
    EXPECT_EQ(link.ReceiveBytes(32), 0);
    EXPECT_EQ(link.RxBuf.length(), 0);
    EXPECT_EQ(hexBytes(rxPositions(link, 1, 4)), "B1 A2 A3 A4");

    // Requests are brought into the range 0 to 256, the size of the driver's buffer, before they
    // are passed on: 1000 becomes 256, and -1 becomes 0.
    EXPECT_EQ(link.ReceiveBytes(1000), 0);
    EXPECT_EQ(driver.readSizes.back(), 256u);
    EXPECT_EQ(link.ReceiveBytes(-1), 0);
    EXPECT_EQ(driver.readSizes.back(), 0u);

    link.CloseTarget();
    // An error also sets the length to 0, so old bytes cannot be taken for a new answer.
    EXPECT_EQ(link.ReceiveBytes(4), -1);
    EXPECT_EQ(link.RxBuf.length(), 0);
}

// What the poller's read does by what a look at the line finds.
struct WaitingCase
{
    const char* name;
    // What the driver answers when it is asked whether input is waiting.
    ComDriver::Pending pending;
    bool reads; // the driver's read (and its time-outs) runs
    friend void PrintTo(const WaitingCase& row, std::ostream* out) { *out << row.name; }
};

class ReceiveWaitingTest : public testing::TestWithParam<WaitingCase>
{
};

TEST_P(ReceiveWaitingTest, ReadsOnlyWhenTheLineMayHoldSomething)
{
    const WaitingCase& row = GetParam();
    RecordingDriver driver;
    TargetLink link(driver);
    ASSERT_TRUE(link.OpenTarget("1"));
    // B1 stays queued in every row, even where the driver says that nothing waits, so a result of
    // 0 proves that the link went by the look and skipped the read.
    driver.incoming = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1};
    ASSERT_EQ(link.ReceiveBytes(4), 4);
    // Drops the size noted by the preparing receive, leaving only what the call under test asks
    // for.
    driver.readSizes.clear();

    driver.pending = row.pending;
    EXPECT_EQ(link.ReceiveWaitingBytes(4), row.reads ? 1 : 0);
    EXPECT_EQ(driver.readSizes,
              row.reads ? std::vector<std::uint32_t>{4} : std::vector<std::uint32_t>{});
    // A look that finds nothing empties the length just as a read of nothing does, without
    // touching the bytes.
    EXPECT_EQ(link.RxBuf.length(), row.reads ? 1 : 0);
    EXPECT_EQ(hexBytes(rxPositions(link, 1, 4)), row.reads ? "B1 A2 A3 A4" : "A1 A2 A3 A4");
}

// Unknown counts as perhaps: the link then reads and accepts the time-out, since skipping could
// leave input unread for good.
INSTANTIATE_TEST_SUITE_P(
    Pending, ReceiveWaitingTest,
    testing::Values(WaitingCase{"NothingWaiting", ComDriver::Pending::Nothing, false},
                    WaitingCase{"SomethingWaiting", ComDriver::Pending::Something, true},
                    WaitingCase{"DriverCannotTell", ComDriver::Pending::Unknown, true}),
    RowName{});

// The link was never opened, and the closed port must give -1 and not the 0 that means an idle
// line.
TEST(TargetLinkBuffers, ReceiveWaitingBytesWithNoPortIsMinusOne)
{
    RecordingDriver driver;
    TargetLink link(driver);
    EXPECT_EQ(link.ReceiveWaitingBytes(4), -1);
}

TEST(TargetLinkBuffers, LoaderImageIsTheFirstStageLoader)
{
    RecordingDriver driver;
    const TargetLink link(driver);
    // Pins all 32 bytes, so a change to any of them or to the length fails here. The image is
    // there without a port being opened.
    EXPECT_EQ(hexBytes(link.LoaderImage.bytes()),
              "E6 F0 60 FA 7E B7 9A B7 FE 70 7E B7 F2 F1 B2 FE "
              "B9 20 08 01 F1 54 F1 42 46 F2 B7 B7 3D F4 0D 00");
    EXPECT_FALSE(link.TargetOpen);
}

// ---------------------------------------------------------------- over a pty

// The real system calls, with the time-out of every poll noted.
class PollRecorder final : public SerialSystem
{
public:
    int poll(pollfd& entry, std::chrono::nanoseconds timeout) override
    {
        // Noted before the call is passed on, so a poll that fails is recorded too.
        timeouts.push_back(timeout);
        return SerialSystem::poll(entry, timeout);
    }
    std::vector<std::chrono::nanoseconds> timeouts;
};

class TargetLinkPtyTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pty.valid()); }

    // The order matters: the port uses the recorder and the link uses the port, so each is built
    // after what it uses and destroyed before it.
    PtyPair pty;
    PollRecorder waits;
    SerialPort port{waits};
    TargetLink link{port};
};

TEST_F(TargetLinkPtyTest, ComNameOpensTheDeviceItsVariableNames)
{
    // A second pair, so that a link which opened the wrong port would show a different device.
    PtyPair other;
    ASSERT_TRUE(other.valid());
    const ScopedEnv com1("TARVIK_COM1", pty.slavePath());
    const ScopedEnv com3("TARVIK_COM3", other.slavePath());

    for (const char* name : {"COM1", "1"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(link.OpenTarget(name));
        EXPECT_EQ(deviceOf(port.ComHandle()), pty.device());
        // Without the close the next name would fail with the port already open.
        link.CloseTarget();
    }
    ASSERT_TRUE(link.OpenTarget("COM3"));
    EXPECT_EQ(deviceOf(port.ComHandle()), other.device());
    link.CloseTarget();

    // The variable for port 1 is still set, so a loose match such as com1 or a trailing blank
    // would open a real device here.
    for (const char* name : {"com1", "COM1 ", "COM", "COM10", "COM0"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(link.OpenTarget(name));
        EXPECT_FALSE(port.isOpen());
    }
}

TEST_F(TargetLinkPtyTest, DevicePathOpensThatDeviceAndAMissingOneGivesFalse)
{
    EXPECT_FALSE(link.OpenTarget("/dev/tarvik-no-such-device"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.ComLastError(), ENOENT);
    EXPECT_EQ(link.lastOpenFailure().device, "/dev/tarvik-no-such-device");
    EXPECT_EQ(link.lastOpenFailure().result, -3);
    // The system's error number is kept beside the driver's -3, so a message can say why the
    // device did not open.
    EXPECT_EQ(link.lastOpenFailure().systemError, ENOENT);

    ASSERT_TRUE(link.OpenTarget(pty.slavePath()));
    EXPECT_TRUE(link.TargetOpen);
    EXPECT_TRUE(port.ComConnected());
    EXPECT_EQ(deviceOf(port.ComHandle()), pty.device());
}

TEST_F(TargetLinkPtyTest, DeviceThatFailsAfterOpeningIsReleasedForTheNextConnect)
{
    // This device opens but is not a terminal, so the driver keeps it and answers -4. The link has
    // to close it, or the next connect would get -2.
    EXPECT_FALSE(link.OpenTarget("/dev/null"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(link.OpenTarget(pty.slavePath()));
}

TEST_F(TargetLinkPtyTest, ReceiveOfFourWhenOneCameReturnsOneAfterAboutFiveMilliseconds)
{
    ASSERT_TRUE(link.OpenTarget(pty.slavePath()));
    ASSERT_TRUE(pty.send({0xA1, 0xA2, 0xA3, 0xA4}));
    // Waits until all four bytes are queued; with a limit of 5 ms a late byte would make the
    // preparing read come up short.
    ASSERT_TRUE(pty.slaveHasInput(2s, 4));
    ASSERT_EQ(link.ReceiveBytes(4), 4);
    ASSERT_EQ(hexBytes(rxPositions(link, 1, 4)), "A1 A2 A3 A4");

    ASSERT_TRUE(pty.send({0xB1}));
    ASSERT_TRUE(pty.slaveHasInput(2s));
    const auto start = Clock::now();
    // One byte is there and three are missing, so the read runs to its limit of 1 * 4 + 1 = 5 ms
    // and then returns what it has.
    const int count = link.ReceiveBytes(4);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(link.RxBuf.length(), 1);
    EXPECT_EQ(hexBytes(rxPositions(link, 1, 4)), "B1 A2 A3 A4");
    EXPECT_GE(elapsed, 5ms);
    EXPECT_LT(elapsed, 1s);

    EXPECT_EQ(link.ReceiveBytes(4), 0);
    EXPECT_EQ(link.RxBuf.length(), 0);
}

// The poller's read on a real line: a look that finds nothing returns at
// once, with no wait at all; a byte that has come gets the read's whole
// time-out for the rest, as ReceiveBytes gives it.
TEST_F(TargetLinkPtyTest, ReceiveWaitingLooksWithoutWaitingAndReadsWhatCame)
{
    ASSERT_TRUE(link.OpenTarget(pty.slavePath()));
    // Forgets any polls made during the open, so that the list covers the two looks below and
    // nothing else.
    waits.timeouts.clear();
    EXPECT_EQ(port.ComPending(), ComDriver::Pending::Nothing);
    EXPECT_EQ(link.ReceiveWaitingBytes(4), 0);
    // One poll from ComPending and one from ReceiveWaitingBytes, both with a limit of 0. A read on
    // the idle line would have added a poll with a real wait.
    EXPECT_EQ(waits.timeouts, std::vector<std::chrono::nanoseconds>(2, 0ns));

    ASSERT_TRUE(pty.send({0xB1}));
    ASSERT_TRUE(pty.slaveHasInput(2s));
    EXPECT_EQ(port.ComPending(), ComDriver::Pending::Something);
    const auto start = Clock::now();
    EXPECT_EQ(link.ReceiveWaitingBytes(4), 1);
    // The look succeeded, so the read that follows waits its full 5 ms for the three missing
    // bytes.
    EXPECT_GE(Clock::now() - start, 5ms);
    EXPECT_EQ(link.RxBuf[1], 0xB1);

    pty.closeMaster();
    // A hang-up counts as something to fetch. Answered as nothing, it would keep the poller from
    // ever making the read that marks the line as gone.
    EXPECT_EQ(port.ComPending(), ComDriver::Pending::Something);
    EXPECT_EQ(link.ReceiveWaitingBytes(4), 0);
    EXPECT_TRUE(link.lineGone());

    link.CloseTarget();
    // A closed port cannot tell, so the link goes on to the read, and that returns -1.
    EXPECT_EQ(port.ComPending(), ComDriver::Pending::Unknown);
    EXPECT_EQ(link.ReceiveWaitingBytes(4), -1);
}

TEST_F(TargetLinkPtyTest, SendAndCloseOverAPseudoTerminal)
{
    ASSERT_TRUE(link.OpenTarget(pty.slavePath()));
    // The explicit length is needed because the first byte is zero; without it the view would be
    // empty.
    link.TxBuf.assign(std::string_view("\x00\xB7\xB7", 3));
    EXPECT_EQ(link.SendBytes(3), 3);
    EXPECT_EQ(hexBytes(pty.receive(3, 2s)), "00 B7 B7");
    EXPECT_EQ(link.SendBytes(0), 0);
    EXPECT_TRUE(pty.receive(1, 30ms).empty());

    link.CloseTarget();
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_FALSE(port.isOpen());
    // TxBuf still holds three bytes, so -1 comes from the closed port and not from an empty
    // buffer.
    EXPECT_EQ(link.SendBytes(3), -1);
    EXPECT_EQ(link.ReceiveBytes(1), -1);
}

TEST_F(TargetLinkPtyTest, LinkTellsWhenTheLineIsGone)
{
    ASSERT_TRUE(link.OpenTarget(pty.slavePath()));
    EXPECT_FALSE(link.lineGone());
    pty.closeMaster();
    // By itself a 0 looks like an ordinary time-out. This read is what discovers the hang-up, and
    // lineGone then tells the two apart.
    EXPECT_EQ(link.ReceiveBytes(4), 0);
    EXPECT_TRUE(link.lineGone());
    // The port is still open although the line is lost, so the answer is 0 bytes sent and not the
    // -1 of a closed port.
    EXPECT_EQ(link.SendBytes(1), 0);
}

} // namespace
