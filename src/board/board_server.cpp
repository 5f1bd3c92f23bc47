#include "board_server.h"

#include "board_console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

// Longest sleep of the loop: how late a signal flag or the end of
// --exit-after may be noticed.
constexpr int kMaxPollMs = 50;
// How often to look whether a client has opened the pseudo terminal while
// none has it open (the master then reports a hang-up without pause).
constexpr int kNoClientPollMs = 10;

bool makeRaw(int fd, bool setSpeed)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (setSpeed) {
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

ssize_t retryRead(int fd, void* buffer, std::size_t size)
{
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t retryWrite(int fd, const void* buffer, std::size_t size)
{
    ssize_t n = 0;
    do {
        n = ::write(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

void BoardServer::requestStop()
{
    g_stopRequested = 1;
}

BoardServer::BoardServer(BoardServerOptions options, std::ostream& out)
    : m_options(std::move(options)), m_out(out), m_board(m_options.board),
      m_start(std::chrono::steady_clock::now())
{
    m_consoleOpen = m_options.console;
    m_board.setLogListener([this](const std::string& line) { say("board: " + line); });
}

BoardServer::~BoardServer()
{
    closeLine();
}

std::int64_t BoardServer::nowUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
}

void BoardServer::say(const std::string& line)
{
    std::ostringstream stamp;
    stamp << std::fixed << std::setprecision(6) << static_cast<double>(nowUs()) / 1e6;
    m_out << std::setw(12) << stamp.str() << "  " << line << std::endl;
}

void BoardServer::trace(const char* direction, const std::uint8_t* bytes, std::size_t count)
{
    if (!m_options.trace)
        return;
    // 16 bytes a line: hex, then the printable ones as text.
    for (std::size_t at = 0; at < count; at += 16) {
        const std::size_t n = std::min<std::size_t>(16, count - at);
        std::string hex;
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[at + i];
            hex += hexByte(b) + " ";
            text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        hex.resize(48, ' ');
        say(std::string(direction) + "  " + hex + " |" + text + "|");
    }
}

// --- the line ---------------------------------------------------------------

bool BoardServer::openLine()
{
    m_clientPresent = false;
    m_unsent.clear();
    return m_options.device.empty() ? openPseudoTerminal() : openDevice();
}

bool BoardServer::openPseudoTerminal()
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
        say(std::string("cannot make a pseudo terminal: ") + std::strerror(errno));
        return false;
    }
    const int flags = fcntl(m_fd, F_GETFL);
    fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    const char* slave = ptsname(m_fd);
    if (slave == nullptr) {
        say(std::string("cannot name the pseudo terminal: ") + std::strerror(errno));
        return false;
    }
    m_linePath = slave;
    // The settings of the pair live with the slave; set them through the
    // master so a client finds a raw line even before it sets its own.
    makeRaw(m_fd, false);

    if (!m_options.linkPath.empty()) {
        struct stat st
        {
        };
        if (lstat(m_options.linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(m_options.linkPath.c_str());
        if (symlink(m_linePath.c_str(), m_options.linkPath.c_str()) != 0) {
            say("cannot make the link " + m_options.linkPath + ": " + std::strerror(errno));
            return false;
        }
        m_linkMade = true;
    }
    // A fresh master shows no hang-up before its slave has been opened and
    // closed once, so nobody-yet looks like a client; take it as one.
    m_clientPresent = true;
    m_out << "tarvik-board: serving on " << m_linePath
          << (m_linkMade ? " (link " + m_options.linkPath + ")" : std::string()) << std::endl;
    return true;
}

bool BoardServer::openDevice()
{
    m_fd = ::open(m_options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        say("cannot open " + m_options.device + ": " + std::strerror(errno));
        return false;
    }
    if (!makeRaw(m_fd, true)) {
        say("cannot set " + m_options.device + " to 38400 8N1 raw: " + std::strerror(errno));
        return false;
    }
    tcflush(m_fd, TCIOFLUSH);
    m_linePath = m_options.device;
    m_clientPresent = true; // a real line has no way to tell
    m_out << "tarvik-board: serving on " << m_linePath << std::endl;
    return true;
}

void BoardServer::removeLink()
{
    if (!m_linkMade)
        return;
    ::unlink(m_options.linkPath.c_str());
    m_linkMade = false;
}

void BoardServer::closeLine()
{
    removeLink();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// A pseudo terminal's master reports a hang-up while no one has the slave
// open; that is how the server sees the debugger connect and disconnect.
void BoardServer::updateClientPresence()
{
    if (!m_options.device.empty())
        return;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return;
    const bool present = (p.revents & POLLHUP) == 0;
    if (present == m_clientPresent)
        return;
    m_clientPresent = present;
    if (!present) {
        say("client closed the line");
        m_unsent.clear();
        return;
    }
    say("client opened the line");
    if (m_options.resetOnReopen)
        m_board.resetToBootstrap();
}

void BoardServer::readLine()
{
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = retryRead(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return; // EAGAIN: all read; EIO: the client went, seen on the next look
        const auto count = static_cast<std::size_t>(n);
        trace("PC -> board", buffer, count);
        m_board.receive(std::span<const std::uint8_t>(buffer, count), nowUs());
    }
}

void BoardServer::writeLine()
{
    const auto out = m_board.takeOutput(nowUs());
    if (!out.empty()) {
        trace("board -> PC", out.data(), out.size());
        m_unsent.insert(m_unsent.end(), out.begin(), out.end());
    }
    if (m_unsent.empty() || !m_clientPresent)
        return;
    const ssize_t n = retryWrite(m_fd, m_unsent.data(), m_unsent.size());
    if (n > 0)
        m_unsent.erase(m_unsent.begin(), m_unsent.begin() + n);
}

// --- the console --------------------------------------------------------------

void BoardServer::readConsole()
{
    char buffer[512];
    const ssize_t n = retryRead(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) { // the end of standard input is no reason to stop serving
        m_consoleOpen = false;
        return;
    }
    m_consoleText.append(buffer, static_cast<std::size_t>(n));
    for (auto end = m_consoleText.find('\n'); end != std::string::npos;
         end = m_consoleText.find('\n')) {
        const std::string line = m_consoleText.substr(0, end);
        m_consoleText.erase(0, end + 1);
        handleConsoleLine(line);
    }
    if (m_consoleText.size() > 4096)
        m_consoleText.clear();
}

void BoardServer::handleConsoleLine(const std::string& line)
{
    const ConsoleResult result = applyConsoleCommand(line, m_board, nowUs());
    if (!result.reply.empty())
        say(result.reply);
    if (result.action == ConsoleAction::Quit) {
        m_quit = true;
    } else if (result.action == ConsoleAction::HangUp) {
        // Closing our side hangs the line up for the client; a fresh line
        // (a new pseudo terminal, or the device opened again) takes its place.
        closeLine();
        if (!openLine())
            m_quit = true;
        m_board.resetToBootstrap();
    }
}

// --- the loop -----------------------------------------------------------------

int BoardServer::pollTimeoutMs() const
{
    int timeout = m_clientPresent ? kMaxPollMs : kNoClientPollMs;
    if (!m_unsent.empty() && m_clientPresent)
        timeout = std::min(timeout, 1);
    if (const auto wake = m_board.nextWakeUs()) {
        const std::int64_t waitUs = std::max<std::int64_t>(*wake - nowUs(), 0);
        timeout = std::min<int>(timeout, static_cast<int>((waitUs + 999) / 1000));
    }
    return timeout;
}

int BoardServer::run()
{
    if (!openLine())
        return 1;
    if (m_consoleOpen)
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);

    const std::int64_t endUs = m_options.exitAfterSeconds
                                   ? static_cast<std::int64_t>(*m_options.exitAfterSeconds * 1e6)
                                   : -1;
    while (!m_quit && g_stopRequested == 0) {
        if (endUs >= 0 && nowUs() >= endUs)
            break;
        updateClientPresence();

        pollfd fds[2];
        nfds_t count = 0;
        const bool watchLine = m_clientPresent;
        if (watchLine)
            fds[count++] = {m_fd, POLLIN, 0};
        const nfds_t consoleSlot = count;
        if (m_consoleOpen)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};

        const int ready = ::poll(fds, count, pollTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            say(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (ready > 0 && watchLine && (fds[0].revents & POLLIN) != 0)
            readLine();
        if (ready > 0 && m_consoleOpen && (fds[consoleSlot].revents & (POLLIN | POLLHUP)) != 0)
            readConsole();
        writeLine();
    }
    say(g_stopRequested != 0 ? "stopped by signal" : "end");
    closeLine();
    return 0;
}
