#include "board_server.h"

#include "board_console.h"
#include "hex_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

// Longest sleep of the loop: how late a signal flag or the end of
// --exit-after may be noticed.
constexpr std::int64_t kMaxSleepUs = 50'000;
// Bytes taken from the board and not yet written to a client that does not
// read; beyond them the board keeps what it has sent (and bounds that).
constexpr std::size_t kMaxUnsent = 4096;
// Reply bytes due this soon are written at once. Waking once more for them
// costs a turn of the scheduler, which on a busy machine is several
// milliseconds: more than the debugger allows for the answer to its zero
// byte. A line that has a wire delays them by itself.
constexpr std::int64_t kHandOverEarlyUs = 1'000;

// Rows of LEDs are shown at most ten times a second; a light that moves
// thousands of times a second cannot be followed in them.
constexpr const char* kFastLedsNote =
    "leds: a row shows port 2 when it has changed, at most ten times a second. At the pace "
    "of a C167 at 20 MHz the demo's running light moves about 20,000 times a second, so the "
    "rows show only where it stands then; \"rate 1000\" on the console (or --rate 1000) "
    "runs it at about four steps a second, a running light to follow.";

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
    m_board.config().handOverEarlyUs = kHandOverEarlyUs;
    m_board.setLogListener([this](const std::string& line) { say("board: " + line); });
}

BoardServer::BoardServer(BoardServerOptions options, std::ostream& out, ReplayScript replay)
    : BoardServer(std::move(options), out)
{
    m_replay = std::make_unique<BoardReplay>(std::move(replay), m_board, m_options.replayStrict,
                                             [this](const std::string& line) { say(line); });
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
            hex += ByteToHex(b) + " ";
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
    m_clientOpens = 0;
    m_unsent.clear();
    m_heldInput.clear();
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
    // Opened before anyone else can have the slave, so before anyone can
    // have made it exclusive.
    m_keeper = ::open(m_linePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_keeper < 0) {
        say("cannot open " + m_linePath + ": " + std::strerror(errno));
        return false;
    }
    m_clientPresent = !watchClients();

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
    m_out << "tarvik-board: serving on " << m_linePath
          << (m_linkMade ? " (link " + m_options.linkPath + ")" : std::string()) << std::endl;
    return true;
}

// With the server's own descriptor on the slave the master never hangs up,
// so the clients are seen through the slave's opens and closes instead.
// False when they cannot be watched; the server then serves as if a client
// were always there.
bool BoardServer::watchClients()
{
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && inotify_add_watch(m_watch, m_linePath.c_str(), IN_OPEN | IN_CLOSE) >= 0)
        return true;
    say("cannot watch " + m_linePath + " for clients (" + std::strerror(errno) +
        "): serving as if one were always there, so a new client finds the board as the last "
        "one left it (\"reset-board\" on the console brings back the bootstrap loader)");
    if (m_watch >= 0)
        ::close(m_watch);
    m_watch = -1;
    return false;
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
    for (int* fd : {&m_watch, &m_keeper, &m_fd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Every open of the slave counts as a client until its close. Opens and
// closes are read in batches, so that a close followed by a new open (a
// quick reconnect) is told from a client that has gone; batches are read
// until none is left, so that the board sees every open before the bytes
// of the client that opened.
void BoardServer::readClientEvents()
{
    if (m_watch < 0)
        return;
    for (;;) {
        const std::vector<std::uint32_t> events = takeClientEvents();
        if (events.empty())
            return;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::uint32_t mask = events[i];
            if ((mask & IN_Q_OVERFLOW) != 0) {
                // Some opens and closes were lost: take a client as there
                // until the next close.
                say("lost count of the clients' opens and closes");
                m_clientOpens = std::max(m_clientOpens, 1);
                if (!m_clientPresent)
                    clientOpened();
            }
            if ((mask & IN_OPEN) != 0 && m_clientOpens++ == 0 && !m_clientPresent)
                clientOpened();
            if ((mask & IN_CLOSE) != 0 && m_clientOpens > 0 && --m_clientOpens == 0 &&
                m_clientPresent) {
                const bool reopened =
                    std::any_of(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end(),
                                [](std::uint32_t m) { return (m & IN_OPEN) != 0; });
                clientClosed(reopened);
            }
        }
    }
}

// The masks of the opens and closes that have come, oldest first.
std::vector<std::uint32_t> BoardServer::takeClientEvents()
{
    std::vector<std::uint32_t> events;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = retryRead(m_watch, buffer.data(), buffer.size());
        if (n <= 0)
            return events;
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            events.push_back(event.mask);
            at += sizeof event + event.len;
        }
    }
}

bool BoardServer::clientEventsPending() const
{
    pollfd pending{m_watch, POLLIN, 0};
    return ::poll(&pending, 1, 0) > 0;
}

void BoardServer::clientOpened()
{
    m_clientPresent = true;
    m_unsent.clear();
    say("client opened the line");
    if (m_options.resetOnReopen)
        m_board.resetToBootstrap();
}

// `reopened`: a new client has opened the line already, and what waits on
// the line may be its bytes, its exclusive flag its own.
void BoardServer::clientClosed(bool reopened)
{
    m_clientPresent = false;
    m_unsent.clear();
    // Bytes the client sent before it closed were on the wire: the board
    // still gets them (if they are surely the client's; see readLine).
    if (!reopened)
        readLine();
    // Replies nobody read must not greet the next client.
    tcflush(m_keeper, TCIFLUSH);
    if (!reopened)
        releaseStaleExclusive();
    say("client closed the line");
}

// A client that set TIOCEXCL and was killed before it could clear it leaves
// the flag on the slave, and every later opener but root is refused.
void BoardServer::releaseStaleExclusive()
{
    int exclusive = 0;
    if (::ioctl(m_keeper, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return;
    ::ioctl(m_keeper, TIOCNXCL);
    // A client that opened in the meantime may have set the flag itself;
    // it keeps it, and its own close is looked at again.
    if (clientEventsPending()) {
        ::ioctl(m_keeper, TIOCEXCL);
        return;
    }
    say("the client left the line exclusive; released for the next one");
}

void BoardServer::feedBoard(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    trace("PC -> board", bytes.data(), bytes.size());
    if (m_replay)
        m_replay->receive(bytes, nowUs());
    else
        m_board.receive(bytes, nowUs());
}

// One read a turn of the loop, so that a client that never stops sending
// does not keep the server from everything else.
//
// A client's open comes before any byte it sends, but the bytes of one
// client and the next reach the line as one stream. So bytes read while an
// open or close waits to be seen may come after it: they wait until the
// loop has seen it (and the board has been reset for a new client), and a
// new client never has its first bytes taken by the session before it.
void BoardServer::readLine()
{
    constexpr std::size_t kMostHeld = 256 * 1024;
    std::array<std::uint8_t, 4096> buffer{};
    const ssize_t n = retryRead(m_fd, buffer.data(), buffer.size());
    if (n > 0)
        m_heldInput.insert(m_heldInput.end(), buffer.begin(), buffer.begin() + n);
    if (clientEventsPending() && m_heldInput.size() < kMostHeld)
        return; // the loop comes back at once, for the opens and closes first
    feedBoard(std::exchange(m_heldInput, {}));
}

void BoardServer::writeLine()
{
    if (!m_clientPresent) {
        // Nobody listens: what the board sends is lost on the line.
        const auto lost =
            m_replay ? m_replay->takeOutput(nowUs(), SIZE_MAX) : m_board.takeOutput(nowUs());
        trace("board -> nobody", lost.data(), lost.size());
        return;
    }
    // Also with no room left the board's time goes on: its replies fall due
    // and wait in it, and it does not ask to be woken for them again.
    const std::size_t room = kMaxUnsent - std::min(kMaxUnsent, m_unsent.size());
    const auto out =
        m_replay ? m_replay->takeOutput(nowUs(), room) : m_board.takeOutput(nowUs(), room);
    trace("board -> PC", out.data(), out.size());
    m_unsent.insert(m_unsent.end(), out.begin(), out.end());
    // A client that has closed, or a new one, is seen first: the bytes are
    // for the client they were made for.
    if (m_unsent.empty() || clientEventsPending())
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
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return;
    for (const std::string& text : consoleTranscript(line, result.reply))
        say(text);
    if (result.action == ConsoleAction::Quit) {
        m_quit = true;
    } else if (result.action == ConsoleAction::HangUp) {
        hangUp();
    }
}

// Closing our side hangs the line up for the client; a fresh line (a new
// pseudo terminal, or the device opened again) takes its place.
void BoardServer::hangUp()
{
    closeLine();
    if (!openLine())
        m_quit = true;
    m_board.resetToBootstrap();
}

// --- the loop -----------------------------------------------------------------

std::int64_t BoardServer::pollTimeoutUs() const
{
    std::int64_t timeout = kMaxSleepUs;
    if (const auto wake = m_replay ? m_replay->nextWakeUs() : m_board.nextWakeUs())
        timeout = std::clamp<std::int64_t>(*wake - nowUs(), 0, timeout);
    return timeout;
}

// Port 2 as LEDs when it changed, at most ten times a second.
void BoardServer::showLeds()
{
    if (!m_options.leds)
        return;
    const std::int64_t now = nowUs();
    if (now - m_ledsShownUs < 100'000)
        return;
    m_board.advanceTo(now);
    const std::uint16_t port2 = m_board.port2();
    if (port2 == m_leds)
        return;
    m_leds = port2;
    m_ledsShownUs = now;
    say(ledRow(port2));
}

int BoardServer::run()
{
    if (!openLine())
        return 1;
    if (m_options.leds && m_board.config().pace != BoardPace::Rate)
        say(kFastLedsNote);
    if (m_consoleOpen)
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);

    const std::int64_t endUs = m_options.exitAfterSeconds
                                   ? static_cast<std::int64_t>(*m_options.exitAfterSeconds * 1e6)
                                   : -1;
    int result = 0;
    while (!m_quit && g_stopRequested == 0) {
        if (endUs >= 0 && nowUs() >= endUs)
            break;

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        // A reply that does not fit waits until the client has read.
        const short lineEvents = m_clientPresent && !m_unsent.empty() ? POLLIN | POLLOUT : POLLIN;
        fds[count++] = {m_fd, lineEvents, 0};
        if (m_watch >= 0)
            fds[count++] = {m_watch, POLLIN, 0};
        const nfds_t consoleSlot = count;
        if (m_consoleOpen)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};

        const std::int64_t sleepUs = pollTimeoutUs();
        const timespec timeout{static_cast<time_t>(sleepUs / 1'000'000),
                               static_cast<long>(sleepUs % 1'000'000 * 1000)};
        const int ready = ::ppoll(fds.data(), count, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            say(std::string("poll failed: ") + std::strerror(errno));
            result = 1;
            break;
        }
        // Opens and closes first: a client's open comes before its bytes.
        readClientEvents();
        const short line = ready > 0 ? fds[0].revents : 0;
        if ((line & POLLIN) != 0 || !m_heldInput.empty()) {
            readLine();
        } else if ((line & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Only a device can go (unplugged); the pseudo terminal's slave
            // is held open by the server itself.
            say("the line " + m_linePath + " is gone");
            result = 1;
            break;
        }
        if (ready > 0 && m_consoleOpen && (fds[consoleSlot].revents & (POLLIN | POLLHUP)) != 0)
            readConsole();
        writeLine();
        if (m_replay && m_replay->takeLineGone())
            hangUp();
        if (m_replay && m_replay->stopRequested()) {
            result = 1;
            break;
        }
        showLeds();
    }
    say(g_stopRequested != 0 ? "stopped by signal" : "end");
    closeLine();
    return result;
}
