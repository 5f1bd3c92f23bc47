/*
 * Drives a SerialPort over a pseudo terminal: the driver opens the slave side, while the test
 * plays the far end through PtyPair and can look at the slave through a descriptor of its own. An
 * open passes through stages that its result code tells apart: already open (-2), device not
 * opened (-3), not a terminal (-4), setting refused (-1), setting not applied (-5). After -1, -4
 * or -5 from a device open the port still holds the device, so ComClose has to come before the
 * next try. Transfers need an open port and take their limits from ComSetTimeouts; they return
 * byte counts, and ComLastError and lineGone tell a time-out from a lost line. System failures are
 * forced by passing in a SerialSystem with single calls overridden.
 */
#include "serial_port.h"

#include "deadline.h"
#include "pty_pair.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One of the accepted rates, so a test about something else does not stop at the baud check.
constexpr std::uint32_t kBaud = 38400;

// Holds 0 to 255 once each, including bytes such as 0x0D, 0x11 and 0x13 that a terminal in cooked
// mode would translate or swallow.
std::vector<std::uint8_t> allByteValues()
{
    std::vector<std::uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// Copies the first count bytes of the driver's buffer. A negative count is an error code and gives
// an empty vector instead of a range that ends before it begins.
std::vector<std::uint8_t> received(const SerialPort& port, std::int32_t count)
{
    const auto& buffer = port.ComBuffer();
    return {buffer.begin(), buffer.begin() + std::max(count, 0)};
}

// Measures wall time on the steady clock, which clock changes cannot move. The call's own result
// is dropped, so callers capture it inside the lambda.
template <typename Call> Clock::duration timed(Call&& call)
{
    const auto start = Clock::now();
    call();
    return Clock::now() - start;
}

// Counts the processor time of the calling thread alone, so a helper thread's work is left out.
// Set against elapsed time, it shows whether a wait slept or spun.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// ---------------------------------------------------------------- rules

TEST(SerialRules, TotalTimeoutIsMultiplierTimesCountPlusConstantAndSaturates)
{
    // 1 ms for each of 4 bytes plus a constant of 1 ms makes 5 ms.
    EXPECT_EQ(totalTimeout(1, 1, 4), 5ms);
    EXPECT_EQ(totalTimeout(0, 0, 32), 0ms);
    EXPECT_EQ(totalTimeout(3, 0, 0), 0ms);
    // The full product does not fit in 64 bits, so the answer stops at 2^40 ms instead of wrapping
    // round to a short time-out.
    EXPECT_EQ(totalTimeout(UINT32_MAX, UINT32_MAX, SIZE_MAX), std::chrono::milliseconds(1LL << 40));
    // With a multiplier of 0 the huge count adds nothing, and the largest constant, 2^32 - 1 ms,
    // lies below the cap and comes through whole.
    EXPECT_EQ(totalTimeout(0, UINT32_MAX, SIZE_MAX), std::chrono::milliseconds(UINT32_MAX));
}

// Port n maps to ttyS(n-1), so port 9 is ttyS8. Both variables are unset first, so that the
// surrounding environment cannot change the default answers.
TEST(SerialRules, DeviceForPortIsTtySUnlessTheEnvironmentNamesOne)
{
    ::unsetenv("TARVIK_COM1");
    ::unsetenv("TARVIK_COM9");
    SerialPort port;
    EXPECT_EQ(port.deviceForPort(1), "/dev/ttyS0");
    EXPECT_EQ(port.deviceForPort(9), "/dev/ttyS8");
    {
        // The same SerialPort now answers differently, so the variable is looked up at each call
        // and not once at construction. Port 1 has to stay as it was.
        const ScopedEnv usb("TARVIK_COM9", "/dev/ttyUSB0");
        EXPECT_EQ(port.deviceForPort(9), "/dev/ttyUSB0");
        EXPECT_EQ(port.deviceForPort(1), "/dev/ttyS0");
    }
    // A variable that is set but empty counts as not set; otherwise the device path would be
    // empty.
    const ScopedEnv empty("TARVIK_COM1", "");
    EXPECT_EQ(port.deviceForPort(1), "/dev/ttyS0");
}

// ---------------------------------------------------------------- ComOpen

class SerialOpenTest : public testing::Test
{
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without a
    // working pair.
    void SetUp() override { ASSERT_TRUE(pty.valid()); }

    // Parity and stopBits are codes, not counts: parity 0 is none, 1 odd, 2 even; stopBits 0 is
    // one, 1 is one and a half, 2 is two.
    std::int32_t openPty(std::uint32_t baud = kBaud, std::uint8_t dataBits = 8,
                         std::uint8_t parity = 0, std::uint8_t stopBits = 0)
    {
        return port.ComOpenDevice(pty.slavePath(), baud, dataBits, parity, stopBits);
    }
    // The port is open but not configured: ComOpen answers -2 until ComClose,
    // after which a correct open succeeds.
    void expectLeftOpenUntilClosed()
    {
        EXPECT_TRUE(port.isOpen());
        EXPECT_FALSE(port.ComConnected());
        // These settings are good ones, so -2 can come only from the port still being open.
        EXPECT_EQ(openPty(), -2);
        EXPECT_EQ(port.ComClose(), 0);
        EXPECT_EQ(port.ComHandle(), SerialPort::kNoHandle);
        EXPECT_EQ(openPty(), 0);
    }

    // Declared before the port, so the port is destroyed first, while the pseudo terminal still
    // exists.
    PtyPair pty;
    SerialPort port;
};

TEST_F(SerialOpenTest, PortNumberOutsideOneToNineOpensNothing)
{
    // Points port 1 at a device that would open, so a bad number mistaken for port 1 would show up
    // as a success.
    const ScopedEnv com1("TARVIK_COM1", pty.slavePath());
    EXPECT_EQ(port.ComOpen(0, kBaud, 8, 0, 0), -1);
    EXPECT_EQ(port.ComOpen(10, kBaud, 8, 0, 0), -1);
    // The settings are bad as well, but here -1 leaves the port closed, unlike the -1 for a bad
    // setting after the device has been opened.
    EXPECT_EQ(port.ComOpen(255, 300, 3, 3, 1), -1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.ComHandle(), SerialPort::kNoHandle);
}

TEST_F(SerialOpenTest, ComPortOpensTheDeviceTheEnvironmentNames)
{
    const ScopedEnv com4("TARVIK_COM4", pty.slavePath());
    ASSERT_EQ(port.ComOpen(4, kBaud, 8, 0, 0), 0);
    EXPECT_TRUE(port.ComConnected());
    // Compares the device behind the handle and not the path, which proves that the handle really
    // leads to this pseudo terminal.
    EXPECT_EQ(deviceOf(port.ComHandle()), pty.device());
}

TEST_F(SerialOpenTest, OpenMakesARawEightBitLineAt38400)
{
    ASSERT_EQ(openPty(), 0);
    // Terminal settings belong to the device and not to a descriptor, so what the driver applied
    // can be read through the test's own slave descriptor.
    LineSettings line;
    ASSERT_EQ(readLineSettings(pty.slave(), line), 0);
    EXPECT_EQ(line.baudRate, kBaud);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, 0);
    EXPECT_EQ(line.stopBits, 0);
    // The same, as the driver reads it back for the trace.
    const std::optional<ComDriver::OpenSettings> inForce = port.settingsInForce();
    ASSERT_TRUE(inForce.has_value());
    EXPECT_EQ(inForce->baudRate, kBaud);
    EXPECT_EQ(inForce->dataBits, 8);
    EXPECT_EQ(inForce->parity, 0);
    EXPECT_EQ(inForce->stopBits, 0);

    termios tio{};
    ASSERT_EQ(tcgetattr(pty.slave(), &tio), 0);
    // Any of these flags would change, drop or act on received bytes: ICRNL turns 0x0D into 0x0A,
    // and IXON takes 0x11 and 0x13 as flow control.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK |
                             INPCK | BRKINT | IGNBRK),
              0u);
    // Output processing could add bytes, such as a 0x0D before each 0x0A.
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // ECHO would send received bytes back to the far end, and ICANON would hold input back until a
    // line end came.
    EXPECT_EQ(tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    // CLOCAL makes the line work without a carrier signal, and CREAD turns the receiver on.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    // With VMIN and VTIME both 0 a read returns at once with what is there, which leaves all
    // waiting to the driver's own polls and time-outs.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST_F(SerialOpenTest, SecondOpenAnswersMinusTwoBeforeAnyOtherCheckAndKeepsTheFirst)
{
    ASSERT_EQ(openPty(), 0);
    const int handle = port.ComHandle();
    // On a closed port these settings would give -1 and the missing path below -3, so -2 for both
    // shows that the open check comes first.
    EXPECT_EQ(openPty(300, 9, 3, 1), -2);
    EXPECT_EQ(port.ComOpenDevice("/nonexistent/tty", kBaud, 8, 0, 0), -2);
    EXPECT_EQ(port.ComHandle(), handle);
    EXPECT_TRUE(port.ComConnected());

    // The arguments are the read interval, read multiplier, read constant, write multiplier and
    // write constant, in milliseconds. Here both directions get a flat 2 s, whatever the byte
    // count.
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 2000, 0, 2000), 0);
    const std::array<std::uint8_t, 2> bytes{0x55, 0xAA};
    EXPECT_EQ(port.ComWrite(bytes), 2);
    EXPECT_EQ(hexBytes(pty.receive(2, 2s)), "55 AA");
}

TEST_F(SerialOpenTest, MissingDeviceIsMinusThreeWhateverTheSettings)
{
    // Each of the four settings would be refused if it were checked, so -3 shows that the device
    // is opened before they are looked at.
    EXPECT_EQ(port.ComOpenDevice("/nonexistent/tty", 300, 9, 3, 1), -3);
    EXPECT_EQ(port.ComLastError(), ENOENT);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.ComHandle(), SerialPort::kNoHandle);
}

TEST_F(SerialOpenTest, NonTerminalIsMinusFourBeforeTheSettingsAreCheckedAndStaysOpen)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/tarvik-serial-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::close(file);
    // One character device and one regular file: both can be opened, but neither answers terminal
    // calls, hence ENOTTY.
    for (const std::string& device : {std::string("/dev/null"), std::string(path)}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(port.ComOpenDevice(device, 300, 9, 3, 1), -4);
        EXPECT_EQ(port.ComLastError(), ENOTTY);
        EXPECT_TRUE(port.isOpen());
        EXPECT_FALSE(port.ComConnected());
        EXPECT_EQ(port.ComOpenDevice(device, kBaud, 8, 0, 0), -2);
        // Without this close the next device in the loop would get -2 instead of -4.
        EXPECT_EQ(port.ComClose(), 0);
    }
    ::unlink(path);
}

TEST_F(SerialOpenTest, FourDataBitsPassTheCheckButCannotBeAppliedMinusFive)
{
    // The check lets 4 through and refuses 3 and 9, but termios has character sizes from 5 to 8
    // only, so the failure comes when the line is set up.
    EXPECT_EQ(openPty(kBaud, 4), -5);
    EXPECT_EQ(port.ComLastError(), EINVAL);
    EXPECT_EQ(port.ComErrorText(), std::system_category().message(EINVAL));
    expectLeftOpenUntilClosed();
}

TEST_F(SerialOpenTest, SettingsRefusedByTheSystemAreMinusFiveWithItsText)
{
    // Replaces a single system call and inherits the others, so the device really opens and the
    // failure comes at the last stage.
    struct RefusingSystem : SerialSystem
    {
        int applyLine(int, const LineSettings&) override
        {
            // The driver takes its error number from errno, as after a real failing call, so it
            // has to be set before -1 is returned.
            errno = EIO;
            return -1;
        }
    } refusing;
    // Uses the object above for its system calls, so refusing is declared first and outlives it.
    SerialPort refused(refusing);
    EXPECT_EQ(refused.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0), -5);
    EXPECT_EQ(refused.ComLastError(), EIO);
    EXPECT_EQ(refused.ComErrorText(), std::system_category().message(EIO));
    EXPECT_TRUE(refused.isOpen());
    EXPECT_FALSE(refused.ComConnected());
    EXPECT_EQ(refused.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0), -2);
}

TEST_F(SerialOpenTest, SecondOpenerOfTheSameDeviceIsRefused)
{
    ASSERT_EQ(openPty(), 0);
    SerialPort second;
    EXPECT_EQ(second.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0), -3);
    // TIOCEXCL refuses the open itself, before the lock is tried; root,
    // whom TIOCEXCL lets through, meets the lock.
    const int refusal = exclusiveRefusesUs() ? EBUSY : EWOULDBLOCK;
    EXPECT_EQ(second.ComLastError(), refusal)
        << std::system_category().message(second.ComLastError());
    EXPECT_EQ(second.lastSystemError(), refusal);
    // A refused opener holds no device, so there are no settings to report.
    EXPECT_FALSE(second.settingsInForce().has_value());
    EXPECT_FALSE(second.isOpen());

    // The refused opener left the holder's exclusive claim alone.
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 2000, 0, 2000), 0);
    ASSERT_TRUE(pty.send({0x42}));
    EXPECT_EQ(port.ComRead(1), 1);

    // The exclusive mark belongs to the terminal, and it blocks new opens without cutting off
    // descriptors that are already open. The test's own slave descriptor can therefore still query
    // it.
    int exclusive = 0;
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);

    // Closing releases the claim.
    EXPECT_EQ(port.ComClose(), 0);
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // The opener refused earlier now succeeds with the same object, so its failed attempt left no
    // state behind.
    EXPECT_EQ(second.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0), 0);
}

TEST_F(SerialOpenTest, DeviceLockedByAnotherDescriptorIsRefused)
{
    // An flock lock belongs to one opening of the file, so this descriptor conflicts with the
    // driver's even inside one process. No exclusive mark is set here, so the open gets through
    // and the lock does the refusing.
    ASSERT_EQ(::flock(pty.slave(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(openPty(), -3);
    EXPECT_EQ(port.ComLastError(), EWOULDBLOCK);
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(::flock(pty.slave(), LOCK_UN), 0);
    // Succeeds only if the failed attempt gave back its own descriptor and left the port closed.
    EXPECT_EQ(openPty(), 0);
}

TEST_F(SerialOpenTest, DeviceHeldByAnotherProcessIsRefused)
{
    ASSERT_EQ(openPty(), 0);
    // Empties the output buffers before the fork, so the child holds no copy of pending text that
    // it could print a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits the parent's descriptor, but this new open must still be refused. It
        // reports through its exit code and leaves by _exit, so the fixture's destructors and the
        // test framework's reporting do not run twice.
        SerialPort other;
        const std::int32_t result = other.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0);
        ::_exit(result == -3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit; a child killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process was not refused";
}

TEST_F(SerialOpenTest, DestroyingTheDriverClosesThePort)
{
    {
        SerialPort first;
        ASSERT_EQ(first.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0), 0);
    }
    // If the destroyed driver had kept its descriptor, this open would be refused with -3.
    EXPECT_EQ(openPty(), 0);
}

TEST_F(SerialOpenTest, EveryOperationOnAClosedPortIsMinusOne)
{
    const std::array<std::uint8_t, 1> byte{0};
    EXPECT_EQ(port.ComWrite(byte), -1);
    // An empty write on an open port returns 0, so -1 shows that the port's state is checked
    // before the length.
    EXPECT_EQ(port.ComWrite({}), -1);
    EXPECT_EQ(port.ComRead(1), -1);
    EXPECT_EQ(port.ComSetTimeouts(0, 1, 1, 1, 1), -1);
    EXPECT_EQ(port.ComClose(), -1);
    EXPECT_FALSE(port.ComConnected());

    // Repeats the checks after an open and a close, since a port that was used must end in the
    // same state as one that never opened.
    ASSERT_EQ(openPty(), 0);
    EXPECT_EQ(port.ComClose(), 0);
    EXPECT_FALSE(port.ComConnected());
    EXPECT_EQ(port.ComClose(), -1);
    EXPECT_EQ(port.ComRead(1), -1);
}

struct LineCase
{
    const char* name;
    std::uint32_t baud;
    std::uint8_t dataBits;
    std::uint8_t parity;
    std::uint8_t stopBits;
    // What the open has to return: 0 for an accepted line; for any other value the port must be
    // left open but not connected.
    std::int32_t result;
    // The test framework finds this by argument lookup and prints the row's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }
};

// Adds only the parameter interface, because SerialOpenTest already brings in testing::Test and
// TestWithParam would bring in a second copy.
class SerialSettingsTest : public SerialOpenTest, public testing::WithParamInterface<LineCase>
{
};

// A pseudo terminal keeps the baud rate and stop bits it is given but always
// reports 8 data bits and no parity, so only those two are read back.
TEST_P(SerialSettingsTest, SettingIsAcceptedOrRefusedWithThePortLeftOpen)
{
    const LineCase& row = GetParam();
    ASSERT_EQ(openPty(row.baud, row.dataBits, row.parity, row.stopBits), row.result);
    // Refused rows share one check, because -1 and -5 both come after the device has been opened.
    if (row.result != 0) {
        expectLeftOpenUntilClosed();
        return;
    }
    EXPECT_TRUE(port.ComConnected());
    LineSettings line;
    ASSERT_EQ(readLineSettings(pty.slave(), line), 0);
    EXPECT_EQ(line.baudRate, row.baud);
    EXPECT_EQ(line.stopBits, row.stopBits);
}

// The rates form a fixed list and are not rounded: 38401 is refused although 38400 is close, and
// so are the common rates 110 and 300. The last row joins a rate that gives -1 with 4 data bits,
// which alone give -5, so its -1 shows which check runs first.
INSTANTIATE_TEST_SUITE_P(
    Lines, SerialSettingsTest,
    testing::Values(
        LineCase{"Baud600", 600, 8, 0, 0, 0}, LineCase{"Baud1200", 1200, 8, 0, 0, 0},
        LineCase{"Baud2400", 2400, 8, 0, 0, 0}, LineCase{"Baud4800", 4800, 8, 0, 0, 0},
        LineCase{"Baud9600", 9600, 8, 0, 0, 0}, LineCase{"Baud14400", 14400, 8, 0, 0, 0},
        LineCase{"Baud19200", 19200, 8, 0, 0, 0}, LineCase{"Baud38400", 38400, 8, 0, 0, 0},
        LineCase{"Baud56000", 56000, 8, 0, 0, 0}, LineCase{"Baud57600", 57600, 8, 0, 0, 0},
        LineCase{"Baud115200", 115200, 8, 0, 0, 0}, LineCase{"Baud128000", 128000, 8, 0, 0, 0},
        LineCase{"Baud256000", 256000, 8, 0, 0, 0}, LineCase{"Baud110", 110, 8, 0, 0, -1},
        LineCase{"Baud300", 300, 8, 0, 0, -1}, LineCase{"Baud38401", 38401, 8, 0, 0, -1},
        LineCase{"Baud0", 0, 8, 0, 0, -1}, LineCase{"DataBits5", 38400, 5, 0, 0, 0},
        LineCase{"DataBits7", 38400, 7, 0, 0, 0}, LineCase{"DataBits3", 38400, 3, 0, 0, -1},
        LineCase{"DataBits9", 38400, 9, 0, 0, -1}, LineCase{"ParityOdd", 38400, 8, 1, 0, 0},
        LineCase{"ParityEven", 38400, 8, 2, 0, 0}, LineCase{"ParityMark", 38400, 8, 3, 0, -1},
        LineCase{"ParitySpace", 38400, 8, 4, 0, -1}, LineCase{"TwoStopBits", 38400, 8, 0, 2, 0},
        LineCase{"OneAndAHalfStopBits", 38400, 8, 0, 1, -1},
        LineCase{"StopBits3", 38400, 8, 0, 3, -1},
        LineCase{"BaudCheckedBeforeDataBits", 300, 4, 0, 0, -1}),
    RowName());

// ---------------------------------------------------------------- transfers

class SerialTransferTest : public SerialOpenTest
{
protected:
    // Opens the port once the base has checked the pair, so each test starts connected. Time-outs
    // are left for the test to set.
    void SetUp() override
    {
        SerialOpenTest::SetUp();
        ASSERT_EQ(openPty(), 0);
    }
};

TEST_F(SerialTransferTest, AllByteValuesPassUnchangedBothWays)
{
    const std::vector<std::uint8_t> bytes = allByteValues();
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 5000, 0, 5000), 0);

    EXPECT_EQ(port.ComWrite(bytes), 256);
    EXPECT_EQ(port.ComLastError(), 0);
    // Compared as hex text, so a failure shows which byte differs.
    EXPECT_EQ(hexBytes(pty.receive(256, 5s)), hexBytes(bytes));

    ASSERT_TRUE(pty.send(bytes));
    const std::int32_t count = port.ComRead(256);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(hexBytes(received(port, count)), hexBytes(bytes));
}

TEST_F(SerialTransferTest, BytesThatCameBeforeTheOpenArePurged)
{
    // The fixture has already opened the port. It is closed again so that the bytes queue on the
    // slave while no driver holds it.
    ASSERT_EQ(port.ComClose(), 0);
    ASSERT_TRUE(pty.send({1, 2, 3}));
    // Waits until input has reached the slave; bytes still on their way could arrive after the
    // purge and be read as new ones.
    ASSERT_TRUE(pty.slaveHasInput(2s));
    ASSERT_EQ(openPty(), 0);
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 20, 0, 20), 0);
    EXPECT_EQ(port.ComRead(3), 0);

    // A byte sent after the open must come through, so the purge happens once and does not go on
    // eating input.
    ASSERT_TRUE(pty.send({9}));
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 2000, 0, 2000), 0);
    ASSERT_EQ(port.ComRead(1), 1);
    EXPECT_EQ(port.ComBuffer()[0], 9);
}

TEST_F(SerialTransferTest, ReadOfNothingReturnsZeroOnceTheTotalTimeOutHasPassed)
{
    // For 4 bytes the read limit is 1 * 4 + 1 = 5 ms. The upper bound of 1 s is slack for a busy
    // machine.
    ASSERT_EQ(port.ComSetTimeouts(0, 1, 1, 1, 1), 0);
    // Starts at -2 so that a result which was never stored cannot pass for a count of 0.
    std::int32_t count = -2;
    const auto elapsed = timed([&] { count = port.ComRead(4); });
    EXPECT_EQ(count, 0);
    EXPECT_GE(elapsed, 5ms);
    EXPECT_LT(elapsed, 1s);

    // Now 10 * 2 + 30 = 50 ms for 2 bytes, so the limit follows both the new values and the
    // requested size.
    ASSERT_EQ(port.ComSetTimeouts(0, 10, 30, 1, 1), 0);
    const auto longer = timed([&] { count = port.ComRead(2); });
    EXPECT_EQ(count, 0);
    EXPECT_GE(longer, 50ms);
    EXPECT_LT(longer, 2s);
}

TEST_F(SerialTransferTest, ReadReturnsAsSoonAsAllWantedBytesAreThere)
{
    // An interval of 0 switches the gap limit off, so the 20 ms pause between the two halves must
    // not end the read.
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 10000, 0, 10000), 0);
    std::jthread far([this] {
        std::this_thread::sleep_for(20ms);
        pty.send({0xA1, 0xA2});
        std::this_thread::sleep_for(20ms);
        pty.send({0xA3, 0xA4});
    });
    std::int32_t count = -2;
    const auto elapsed = timed([&] { count = port.ComRead(4); });
    EXPECT_EQ(count, 4);
    EXPECT_EQ(hexBytes(received(port, count)), "A1 A2 A3 A4");
    EXPECT_LT(elapsed, 5s);
}

TEST_F(SerialTransferTest, IntervalTimeOutEndsAReadAfterAGapBetweenBytes)
{
    // A gap of 30 ms after a byte ends the read with what it has, long before the total of 10 s.
    ASSERT_EQ(port.ComSetTimeouts(30, 0, 10000, 0, 10000), 0);
    ASSERT_TRUE(pty.send({0x11}));
    std::int32_t count = -2;
    const auto elapsed = timed([&] { count = port.ComRead(4); });
    EXPECT_EQ(count, 1);
    EXPECT_GE(elapsed, 30ms);
    EXPECT_LT(elapsed, 5s);
}

TEST_F(SerialTransferTest, ZeroTotalTimeOutTakesOnlyWhatIsAlreadyThere)
{
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 0, 0, 0), 0);
    // A limit of 0 * 4 + 0 = 0 ms makes the read take what is queued and return without waiting.
    EXPECT_EQ(port.ComRead(4), 0);
    ASSERT_TRUE(pty.send({7, 8}));
    // Waits for both bytes, since a read with no time to wait could otherwise find just the first.
    ASSERT_TRUE(pty.slaveHasInput(2s, 2));
    EXPECT_EQ(port.ComRead(4), 2);
}

TEST_F(SerialTransferTest, ReadKeepsTheBufferBeyondTheCountAndNeverPassesIts256Bytes)
{
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 5000, 0, 5000), 0);
    std::vector<std::uint8_t> many(300);
    // The byte at index i is i + 1 modulo 256, so index 255 holds 0 and the 44 bytes after it hold
    // 1 to 44.
    std::iota(many.begin(), many.end(), std::uint8_t{1});
    ASSERT_TRUE(pty.send(many));
    // The request for 1000 is cut to the buffer size; the other 44 bytes stay queued on the line
    // for the next read.
    EXPECT_EQ(port.ComRead(1000), 256);
    EXPECT_EQ(port.ComBuffer()[255], 0);

    ASSERT_TRUE(pty.send({0xEE}));
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 100, 0, 100), 0);
    // 44 bytes left of the 300, then 0xEE.
    EXPECT_EQ(port.ComRead(256), 45);
    EXPECT_EQ(port.ComBuffer()[44], 0xEE);
    // The second read filled indexes 0 to 44, so index 45 still holds 46 from the first one.
    EXPECT_EQ(port.ComBuffer()[45], 46);
}

TEST_F(SerialTransferTest, EmptyWriteSendsNothingAndReturnsZero)
{
    ASSERT_EQ(port.ComSetTimeouts(0, 1, 1, 1, 1), 0);
    EXPECT_EQ(port.ComWrite({}), 0);
    EXPECT_EQ(port.ComLastError(), 0);
    // A return value of 0 does not prove that nothing was sent, so the far end is watched for 50
    // ms as well.
    EXPECT_TRUE(pty.receive(1, 50ms).empty());
}

TEST_F(SerialTransferTest, WriteThatTheFarEndDoesNotTakeEndsAtItsTimeOutWithTheCount)
{
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 100, 0, 100), 0);
    // At 1 MiB this is far more than a pseudo terminal buffers, and the test does not read the far
    // end, so the write has to stall part way.
    const std::vector<std::uint8_t> flood(1 << 20, 0x5A);
    std::int32_t count = -2;
    const auto elapsed = timed([&] { count = port.ComWrite(flood); });
    // The bytes taken before the stall are still reported, so a caller learns how far the write
    // got; the error number says why it stopped.
    EXPECT_GT(count, 0);
    EXPECT_LT(count, static_cast<std::int32_t>(flood.size()));
    EXPECT_EQ(port.ComLastError(), ETIMEDOUT);
    EXPECT_GE(elapsed, 100ms);
    EXPECT_LT(elapsed, 5s);
    // A stalled line is not a lost one; the port stays usable after a time-out.
    EXPECT_FALSE(port.lineGone());
}

// ---------------------------------------------------------------- hang-up

TEST_F(SerialTransferTest, FarEndHangingUpMidReadEndsTheReadAndEveryLaterOne)
{
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 10000, 0, 10000), 0);
    // Sends one byte after 50 ms and hangs up 100 ms later, so the read is in the middle of its
    // wait for the other three.
    std::jthread far([this] {
        std::this_thread::sleep_for(50ms);
        pty.send({0x33});
        std::this_thread::sleep_for(100ms);
        pty.closeMaster();
    });
    std::int32_t count = -2;
    const auto cpuBefore = threadCpuTime();
    const auto elapsed = timed([&] { count = port.ComRead(4); });
    const auto cpu = threadCpuTime() - cpuBefore;
    // The helper thread uses the pair, so it has to finish before the test goes on.
    far.join();

    // The byte is normally taken before the hang-up; a hang-up may flush it
    // on a slow machine.
    EXPECT_LE(count, 1);
    EXPECT_GE(count, 0);
    if (count == 1) {
        EXPECT_EQ(port.ComBuffer()[0], 0x33);
    }
    EXPECT_LT(elapsed, 5s) << "the read did not notice the hang-up";
    // A read of about 150 ms may use up to 75 + 20 = 95 ms of processor time; a loop that polls a
    // hung-up or idle line without sleeping would use nearly all 150.
    EXPECT_LT(cpu, elapsed / 2 + 20ms) << "the read spun while waiting";
    EXPECT_TRUE(port.lineGone());
    EXPECT_EQ(port.ComLastError(), EIO);

    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    // Once the line is known to be gone, both calls must return without using up their 10 s
    // limits.
    const auto later = timed([&] {
        EXPECT_EQ(port.ComRead(4), 0);
        EXPECT_EQ(port.ComWrite(bytes), 0);
    });
    EXPECT_LT(later, 1s);
    EXPECT_EQ(port.ComLastError(), EIO);
    // New time-outs are refused with -2 on a lost line, as opposed to -1 on a closed port.
    EXPECT_EQ(port.ComSetTimeouts(0, 1, 1, 1, 1), -2);

    // A lost line still has to be closed, and closing also clears the lost mark for the next open.
    EXPECT_EQ(port.ComClose(), 0);
    EXPECT_FALSE(port.lineGone());
}

TEST_F(SerialTransferTest, WriteToAHungUpLineReturnsAtOnce)
{
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 10000, 0, 10000), 0);
    // Nothing has touched the port since the hang-up, so the write has to discover it by itself.
    pty.closeMaster();
    const std::vector<std::uint8_t> bytes(64, 0x77);
    std::int32_t count = -2;
    const auto elapsed = timed([&] { count = port.ComWrite(bytes); });
    EXPECT_EQ(count, 0);
    EXPECT_LT(elapsed, 5s);
    EXPECT_TRUE(port.lineGone());
    EXPECT_EQ(port.ComLastError(), EIO);
}

// ---------------------------------------------------------------- retries

// Fails each call a few times with EINTR or EAGAIN, and makes the writes
// short, before passing the calls on.
struct FlakySystem : SerialSystem
{
    ssize_t read(int fd, void* buffer, std::size_t size) override
    {
        // While failures remain in the list, the call takes the next one and touches no data. The
        // counter covers failed and passed calls alike.
        if (readFailures.size() > readCalls)
            return fail(readFailures[readCalls++]);
        ++readCalls;
        return SerialSystem::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* bytes, std::size_t size) override
    {
        if (writeFailures.size() > writeCalls)
            return fail(writeFailures[writeCalls++]);
        ++writeCalls;
        // Passes on at most 7 bytes, so the driver has to go on from where the last write stopped.
        return SerialSystem::write(fd, bytes, std::min<std::size_t>(size, 7));
    }
    // Fails the first polls as if a signal had come in; the driver has to wait again with what is
    // left of its time.
    int poll(pollfd& entry, std::chrono::nanoseconds timeout) override
    {
        if (pollFailures > 0) {
            --pollFailures;
            errno = EINTR;
            return -1;
        }
        return SerialSystem::poll(entry, timeout);
    }
    static ssize_t fail(int error)
    {
        errno = error;
        return -1;
    }

    // Used up in order, one for each call. A test may replace the list before its first read.
    std::vector<int> readFailures{EINTR, EAGAIN, EINTR};
    std::vector<int> writeFailures{EAGAIN, EINTR, EAGAIN};
    std::size_t readCalls = 0;
    std::size_t writeCalls = 0;
    int pollFailures = 3;
};

TEST(SerialRetries, InterruptedAndWouldBlockCallsAreRetriedWithinTheTimeOut)
{
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    FlakySystem flaky;
    SerialPort port(flaky);
    ASSERT_EQ(port.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0), 0);
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 5000, 0, 5000), 0);

    const std::vector<std::uint8_t> bytes = allByteValues();
    EXPECT_EQ(port.ComWrite(bytes), 256);
    EXPECT_EQ(port.ComLastError(), 0);
    // 256 bytes in pieces of 7 take at least 37 writes, and 256 / 7 is 36 in whole numbers, so
    // anything above 36 fits.
    EXPECT_GT(flaky.writeCalls, 256u / 7);
    EXPECT_EQ(hexBytes(pty.receive(256, 5s)), hexBytes(bytes));

    ASSERT_TRUE(pty.send({0xC0, 0xFF, 0xEE}));
    const std::int32_t count = port.ComRead(3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(hexBytes(received(port, count)), "C0 FF EE");
    // Three failures and at least one read that delivers bytes.
    EXPECT_GE(flaky.readCalls, 4u);
    EXPECT_EQ(flaky.pollFailures, 0);
    EXPECT_FALSE(port.lineGone());
}

TEST(SerialRetries, ReadFailingOnAReadableLineKeepsTheErrorAndGivesTheLineUp)
{
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    FlakySystem flaky;
    // One failure only, so a retry would succeed and return the byte. A count of 0 shows that this
    // error, unlike EINTR and EAGAIN, is not retried.
    flaky.readFailures = {ENXIO};
    SerialPort port(flaky);
    ASSERT_EQ(port.ComOpenDevice(pty.slavePath(), kBaud, 8, 0, 0), 0);
    ASSERT_EQ(port.ComSetTimeouts(0, 0, 5000, 0, 5000), 0);
    ASSERT_TRUE(pty.send({0x01}));
    EXPECT_EQ(port.ComRead(2), 0);
    // The original error number is kept and not replaced by the EIO that a hang-up leaves.
    EXPECT_EQ(port.ComLastError(), ENXIO);
    EXPECT_TRUE(port.lineGone());
}

} // namespace
