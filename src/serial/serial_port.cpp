#include "serial_port.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::array<std::uint32_t, 13> kBaudRates = {
    600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};

int openRetrying(const std::string& device)
{
    int fd = -1;
    do {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A second opener is refused twice over: the advisory lock stops any
// program that locks as well (and root, whom TIOCEXCL lets through), and
// TIOCEXCL stops every other non-root opener of the terminal. The lock comes
// first so that a refused opener never touches the holder's TIOCEXCL.
// `setExclusive` tells whether this call switched TIOCEXCL on, so that the
// close switches off only what the open switched on.
bool claimExclusive(int fd, bool& setExclusive)
{
    setExclusive = false;
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return false;
    int alreadyExclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &alreadyExclusive) == 0 && alreadyExclusive != 0)
        return true;
    if (::ioctl(fd, TIOCEXCL) == 0) {
        setExclusive = true;
        return true;
    }
    // Not a terminal: the settings step will say so.
    return errno == ENOTTY || errno == EINVAL;
}

// The majors of the kernel's pseudo-terminal slaves (UNIX98: 136 to 143).
bool isPseudoTerminalSlave(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned kind = major(st.st_rdev);
    return kind >= 136 && kind <= 143;
}

// Blocks SIGPIPE while a write runs and swallows one that the write raised,
// so that the write reports EPIPE instead of ending the program. A terminal
// never raises it; other openable files might. Four system calls a write,
// so only taken for a device that is not a terminal.
class SigpipeHold
{
public:
    SigpipeHold()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    }
    ~SigpipeHold()
    {
        const int savedErrno = errno;
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
        errno = savedErrno;
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_before{};
    bool m_wasPending = false;
};

std::int32_t countResult(std::size_t count)
{
    return static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX));
}

} // namespace

bool isAcceptedBaudRate(std::uint32_t baudRate)
{
    return std::find(kBaudRates.begin(), kBaudRates.end(), baudRate) != kBaudRates.end();
}

std::int32_t checkLineSettings(const LineSettings& settings)
{
    if (!isAcceptedBaudRate(settings.baudRate))
        return -1;
    if (settings.dataBits < 4 || settings.dataBits > 8)
        return -1;
    if (settings.parity > 2)
        return -1;
    if (settings.stopBits != 0 && settings.stopBits != 2)
        return -1;
    return 0;
}

SerialPort::SerialPort() : SerialPort(SerialSystem::real()) {}

SerialPort::SerialPort(SerialSystem& system) : m_system(system) {}

SerialPort::~SerialPort()
{
    ComClose();
}

std::string SerialPort::deviceForPort(std::uint8_t port) const
{
    const std::string variable = "TARVIK_COM" + std::to_string(port);
    if (const char* device = std::getenv(variable.c_str()); device != nullptr && *device != '\0')
        return device;
    return "/dev/ttyS" + std::to_string(port > 0 ? port - 1 : 0);
}

std::int32_t SerialPort::ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                                       std::uint8_t dataBits, std::uint8_t parity,
                                       std::uint8_t stopBits)
{
    if (isOpen())
        return -2;

    const int fd = openRetrying(device);
    if (fd < 0) {
        m_lastError = errno;
        return -3;
    }
    if (!claimExclusive(fd, m_setExclusive)) {
        m_lastError = errno;
        ::close(fd);
        return -3;
    }
    m_handle = fd;
    m_connected = false;
    m_terminal = false;
    m_wire = false;
    m_lineGone = false;
    m_lowLatency = false;
    m_timeouts = Timeouts{};

    // From here on a failure keeps the device open: the caller closes it.
    termios current{};
    if (::tcgetattr(fd, &current) != 0) {
        m_lastError = errno;
        return -4;
    }
    // Decided once for the connection: a terminal never raises SIGPIPE, and
    // a pseudo terminal has no wire that bytes wait for.
    m_terminal = true;
    m_wire = !isPseudoTerminalSlave(fd);
    const LineSettings line{baudRate, dataBits, parity, stopBits};
    if (checkLineSettings(line) != 0)
        return -1;
    if (m_system.applyLine(fd, line) != 0) {
        m_lastError = errno;
        m_errorText = std::system_category().message(m_lastError);
        return -5;
    }
    m_line = line;
    // A USB adapter otherwise holds a one-byte reply back for its latency
    // timer (16 ms on FTDI chips), longer than the link's short reads wait.
    m_lowLatency = requestLowLatency(fd);
    ::tcflush(fd, TCIOFLUSH);
    m_connected = true;
    return 0;
}

std::int32_t SerialPort::ComSetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                        std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                        std::uint32_t writeConstant)
{
    if (refuseClosed())
        return -1;
    // The time-outs are kept by the driver itself; only a line that has
    // gone away refuses them, as the device no longer takes any setting.
    if (m_lineGone) {
        m_lastError = m_goneError;
        return -2;
    }
    m_timeouts = {readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant};
    return 0;
}

std::int32_t SerialPort::ComWrite(std::span<const std::uint8_t> bytes)
{
    if (refuseClosed())
        return -1;
    if (m_lineGone) {
        m_lastError = m_goneError;
        return 0;
    }

    const Deadline deadline = Deadline::after(
        totalTimeout(m_timeouts.writeMultiplier, m_timeouts.writeConstant, bytes.size()));
    std::optional<SigpipeHold> sigpipeHold;
    if (!m_terminal)
        sigpipeHold.emplace();
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t result =
            m_system.write(m_handle, bytes.data() + written, bytes.size() - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && errno != EAGAIN) {
            // EIO is what a hung-up terminal answers a write.
            error = errno;
            if (error == EIO || error == ENXIO || error == ENODEV)
                markGone(error);
            break;
        }
        const Wait wait = waitFor(POLLOUT, deadline);
        if (wait == Wait::Ready)
            continue;
        if (wait == Wait::HungUp)
            markGone(EIO);
        error = wait == Wait::TimedOut ? ETIMEDOUT : m_lastError;
        break;
    }
    if (error == 0 && m_wire)
        waitUntilSent(deadline);
    m_lastError = error;
    return countResult(written);
}

std::int32_t SerialPort::ComRead(std::uint32_t n)
{
    if (refuseClosed())
        return -1;
    if (m_lineGone) {
        m_lastError = m_goneError;
        return 0;
    }

    const std::size_t wanted = std::min<std::size_t>(n, kBufferSize);
    const Deadline total =
        Deadline::after(totalTimeout(m_timeouts.readMultiplier, m_timeouts.readConstant, wanted));
    std::size_t count = 0;
    Deadline until = total;
    while (count < wanted) {
        const Wait wait = waitFor(POLLIN, until);
        if (wait == Wait::TimedOut || wait == Wait::Failed)
            break;
        if (wait == Wait::HungUp) {
            markGone(EIO);
            break;
        }
        const ssize_t result = m_system.read(m_handle, m_buffer.data() + count, wanted - count);
        if (result > 0) {
            count += static_cast<std::size_t>(result);
            // The interval time-out runs from the latest byte.
            if (m_timeouts.readInterval != 0)
                until = total.earlier(
                    Deadline::after(std::chrono::milliseconds(m_timeouts.readInterval)));
            continue;
        }
        if (result < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Readable, yet nothing to read: a hung-up terminal reads 0 (later
        // EIO). Saying so once stops every further wait on the dead line.
        markGone(result == 0 ? EIO : errno);
        break;
    }
    return countResult(count);
}

std::int32_t SerialPort::ComClose()
{
    if (refuseClosed())
        return -1;
    m_connected = false;
    // The terminal may stay open elsewhere; leave it as others may open it.
    if (m_setExclusive)
        ::ioctl(m_handle, TIOCNXCL);
    m_setExclusive = false;
    // Linux releases the descriptor even when close reports EINTR: no retry.
    ::close(m_handle);
    m_handle = kNoHandle;
    m_lineGone = false;
    return 0;
}

ComDriver::Pending SerialPort::ComPending()
{
    if (!isOpen())
        return Pending::Unknown;
    if (m_lineGone)
        return Pending::Something;
    for (;;) {
        pollfd entry{m_handle, POLLIN, 0};
        const int result = m_system.poll(entry, std::chrono::nanoseconds::zero());
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return Pending::Unknown;
        // Any event (bytes, a hang-up, an error) is for a read to meet.
        return result == 0 || entry.revents == 0 ? Pending::Nothing : Pending::Something;
    }
}

std::optional<ComDriver::OpenSettings> SerialPort::settingsInForce() const
{
    LineSettings line;
    if (!isOpen() || readLineSettings(m_handle, line) != 0)
        return std::nullopt;
    return OpenSettings{{}, line.baudRate, line.dataBits, line.parity, line.stopBits};
}

bool SerialPort::refuseClosed()
{
    if (isOpen())
        return false;
    m_connected = false;
    return true;
}

void SerialPort::markGone(int error)
{
    m_lineGone = true;
    m_goneError = error;
    m_lastError = error;
}

SerialPort::Wait SerialPort::waitFor(short events, const Deadline& until)
{
    for (;;) {
        pollfd entry{m_handle, events, 0};
        const int result = m_system.poll(entry, until.remaining());
        if (result < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return Wait::Failed;
        }
        if (result == 0) {
            if (until.passed())
                return Wait::TimedOut;
            continue;
        }
        if ((entry.revents & POLLNVAL) != 0) {
            m_lastError = EBADF;
            return Wait::Failed;
        }
        // Bytes still queued are taken before a hang-up is believed.
        if ((entry.revents & events) != 0)
            return Wait::Ready;
        if ((entry.revents & (POLLHUP | POLLERR)) != 0)
            return Wait::HungUp;
    }
}

// tcdrain would wait without limit; instead look at the output queue and
// sleep for about the time its bytes take on the line, until it is empty or
// the write's time-out has run out. (A pseudo terminal's queue is always
// empty: its bytes are with the other side at once.)
void SerialPort::waitUntilSent(const Deadline& until)
{
    using namespace std::chrono;
    const unsigned bitsPerByte =
        1u + m_line.dataBits + (m_line.parity != 0 ? 1u : 0u) + (m_line.stopBits == 2 ? 2u : 1u);
    const auto byteTime =
        nanoseconds(1'000'000'000LL * bitsPerByte / std::max(1u, m_line.baudRate));
    constexpr auto kShortest = microseconds(100);
    for (;;) {
        int queued = 0;
        if (::ioctl(m_handle, TIOCOUTQ, &queued) != 0 || queued <= 0 || until.passed())
            return;
        const auto lineTime = std::max<nanoseconds>(byteTime * queued, kShortest);
        std::this_thread::sleep_for(std::min(lineTime, until.remaining()));
    }
}
