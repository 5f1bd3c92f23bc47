/*
 * Plays the far end of a serial line for tests over a pseudo-terminal pair, with helpers for
 * device numbers, exclusive opens and environment variables. Sending and receiving use the master,
 * while the input check looks at the slave without reading. Both timed waits poll in a loop
 * against one deadline, so early wake-ups don't extend the total time. Callers check valid()
 * first, since a failed open leaves both descriptors at -1.
 */
#include "pty_pair.h"

#include "deadline.h"
#include "hex_text.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

int pollFor(int fd, short events, std::chrono::nanoseconds within)
{
    pollfd entry{fd, events, 0};
    // Rounds up so that a last fraction of a millisecond still sleeps: 300 us becomes 1 ms, where
    // truncation would give 0 and make the caller's loop spin.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(within).count();
    const int result = ::poll(&entry, 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
    // Timeout and error both come back as 0; callers go by their own deadline.
    return result > 0 ? entry.revents : 0;
}

} // namespace

PtyPair::PtyPair()
{
    termios raw{};
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    std::array<char, 128> name{};
    if (::openpty(&m_master, &m_slave, name.data(), &raw, nullptr) != 0) {
        m_master = -1;
        m_slave = -1;
        return;
    }
    m_slavePath = name.data();
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

dev_t PtyPair::device() const
{
    return deviceOf(m_slave);
}

bool PtyPair::send(std::span<const std::uint8_t> bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A write may take only part of the bytes, so the next one starts after those already
        // sent.
        const ssize_t result = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

bool PtyPair::send(std::initializer_list<std::uint8_t> bytes)
{
    return send(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

std::vector<std::uint8_t> PtyPair::receive(std::size_t count, std::chrono::milliseconds within)
{
    std::vector<std::uint8_t> bytes;
    const Deadline deadline = Deadline::after(within);
    std::array<std::uint8_t, 4096> chunk{};
    while (bytes.size() < count && !deadline.passed()) {
        if ((pollFor(m_master, POLLIN, deadline.remaining()) & POLLIN) == 0)
            continue;
        // Asks for no more than is still missing, so surplus bytes stay queued for the next call:
        // with count 10 and 7 read, at most 3.
        const ssize_t result =
            ::read(m_master, chunk.data(), std::min(chunk.size(), count - bytes.size()));
        if (result > 0)
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + result);
        else if (result == 0 || errno != EINTR)
            break;
    }
    return bytes;
}

bool PtyPair::slaveHasInput(std::chrono::milliseconds within, std::size_t count)
{
    const Deadline deadline = Deadline::after(within);
    for (;;) {
        int waiting = 0;
        // FIONREAD counts the waiting bytes without taking them. It comes before the deadline
        // check, so even a zero wait looks once.
        if (::ioctl(m_slave, FIONREAD, &waiting) == 0 && waiting >= 0 &&
            static_cast<std::size_t>(waiting) >= count)
            return true;
        if (deadline.passed())
            return false;
        // Some bytes may be there already; the rest are on their way.
        if ((pollFor(m_slave, POLLIN, deadline.remaining()) & POLLIN) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Makes a second call, such as the destructor's, do nothing.
    m_master = -1;
}


bool exclusiveRefusesUs()
{
    PtyPair pair;
    if (!pair.valid() || ::ioctl(pair.slave(), TIOCEXCL) != 0)
        return false;
    const int second = ::open(pair.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Only EBUSY counts as a refusal; another failure to open gives false.
    if (second < 0)
        return errno == EBUSY;
    ::close(second);
    return false;
}

dev_t deviceOf(int fd)
{
    struct stat status
    {
    };
    // st_rdev is the terminal's own number; st_dev would name the filesystem holding its node.
    return ::fstat(fd, &status) == 0 ? status.st_rdev : 0;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    // Copied before setenv, which may invalidate the pointer. The flag tells an empty old value
    // from an unset one.
    if (const char* before = std::getenv(name); before != nullptr) {
        m_hadValue = true;
        m_before = before;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_hadValue)
        ::setenv(m_name.c_str(), m_before.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}
