// tarvik-board as a separate program, driven over its pseudo terminal by a
// small client the way the debugger drives it. Real time: every wait has a
// generous deadline and only bounds are asserted.
#include "intel_hex_reader.h"
#include "target_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

std::string sourcePath(const std::string& relative)
{
    const char* dir = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : TARVIK_SOURCE_DIR_DEFAULT) + "/" + relative;
}

std::string hexText(const Bytes& bytes)
{
    std::string out;
    for (const auto b : bytes)
        out += hexByte(b) + " ";
    return out;
}

MATCHER_P(BytesAre, expected, "is " + hexText(expected))
{
    *result_listener << "is " << hexText(arg);
    return arg == expected;
}

// Reads up to n bytes, waiting at most until the deadline.
Bytes readFor(int fd, std::size_t n, Clock::duration limit = kDeadline)
{
    const auto deadline = Clock::now() + limit;
    Bytes out;
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        std::uint8_t buffer[256];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - out.size()));
        if (got <= 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

void writeAll(int fd, const Bytes& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
    }
}

// tarvik-board with pipes on its standard input and output.
class BoardProcess
{
public:
    BoardProcess()
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(TARVIK_BOARD_PROGRAM, TARVIK_BOARD_PROGRAM, "--exit-after", "120",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_console = in[1];
        m_output = out[0];
    }
    ~BoardProcess()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_console);
        ::close(m_output);
    }

    // The next line of its standard output that contains `text`.
    std::string lineWith(const std::string& text)
    {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            for (auto end = m_text.find('\n'); end != std::string::npos; end = m_text.find('\n')) {
                std::string line = m_text.substr(0, end);
                m_text.erase(0, end + 1);
                if (line.find(text) != std::string::npos)
                    return line;
            }
            const Bytes more = readFor(m_output, 256, std::chrono::milliseconds(100));
            m_text.append(more.begin(), more.end());
        }
        return {};
    }
    void command(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(m_console, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The exit status, or -1 when it did not end before the deadline.
    int waitForExit()
    {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_console = -1;
    int m_output = -1;
    std::string m_text;
    bool m_ended = false;
};

int openRawLine(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return fd;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bootstrap download as the debugger makes it.
void download(int fd)
{
    writeAll(fd, {0x00});
    EXPECT_THAT(readFor(fd, 1), BytesAre(Bytes{0xD5}));
    const auto loader = makeLoaderImage();
    writeAll(fd, Bytes(loader.bytes().begin(), loader.bytes().end()));
    writeAll(fd, fileBytes(sourcePath("examples/demo/stage2.bin")));
    EXPECT_THAT(readFor(fd, 1), BytesAre(Bytes{0x01}));
    std::ifstream hex(sourcePath("examples/demo/demo.hex"));
    for (std::string line; std::getline(hex, line);) {
        writeAll(fd, Bytes(line.begin(), line.end()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(BoardProgram, ServesTheWholeProtocolOverAPseudoTerminal)
{
    BoardProcess board;
    const std::string serving = board.lineWith("tarvik-board: serving on ");
    ASSERT_FALSE(serving.empty());
    const std::string path = serving.substr(serving.find("/dev/"));

    const int fd = openRawLine(path);
    ASSERT_GE(fd, 0) << path;
    download(fd);

    writeAll(fd, {'B', 0x00, 0xE0, 0x18});
    EXPECT_THAT(readFor(fd, 4), BytesAre(Bytes{'B', 0x00, 0x11, 0xBB}));
    writeAll(fd, {'S'});
    const auto runAt = Clock::now();
    EXPECT_THAT(readFor(fd, 4), BytesAre(Bytes{'I', 0x00, 0xE0, 0x18}));
    EXPECT_GE(Clock::now() - runAt, std::chrono::milliseconds(10)); // 12 words at 1000 a second
    writeAll(fd, {'E', 0x00, 0xE0, 0x18, 0x11, 0xBB});
    writeAll(fd, {'P'});
    const Bytes psw = readFor(fd, 4);
    ASSERT_EQ(psw.size(), 4u);
    EXPECT_EQ(psw[0], 'P');
    writeAll(fd, {'V', 'R'});
    const Bytes registers = readFor(fd, 32);
    ASSERT_EQ(registers.size(), 32u);
    EXPECT_EQ(registers[2] << 8 | registers[3], 0xE018); // R1: the IP
    writeAll(fd, {'V', 'M', 0x00, 0xE0, 0x18});
    const Bytes memory = readFor(fd, 32);
    ASSERT_EQ(memory.size(), 32u);
    EXPECT_THAT(Bytes(memory.begin(), memory.begin() + 4), BytesAre(Bytes{0x11, 0xBB, 0xF8, 0xE6}));

    // A stop the person triggers on the console, then a reset.
    board.command("stop M");
    EXPECT_THAT(readFor(fd, 4), BytesAre(Bytes{'M', 0x00, 0xE0, 0x18}));
    writeAll(fd, {'R'});
    EXPECT_THAT(readFor(fd, 4), BytesAre(Bytes{'R', 0x00, 0x00, 0x00}));
    writeAll(fd, {'A', 0x00, 0xE0, 0x00, 0x1B});
    EXPECT_THAT(readFor(fd, 4), BytesAre(Bytes{'S', 0x00, 0xE0, 0x00}));
    ::close(fd);

    // Connecting again finds the bootstrap loader, as after pressing reset.
    ASSERT_FALSE(board.lineWith("client closed the line").empty());
    const int again = openRawLine(path);
    ASSERT_GE(again, 0);
    ASSERT_FALSE(board.lineWith("client opened the line").empty());
    download(again);
    writeAll(again, {'P'});
    EXPECT_THAT(readFor(again, 4), BytesAre(Bytes{'P', 0x00, 0x00, 0x00}));
    ::close(again);

    board.command("quit");
    EXPECT_EQ(board.waitForExit(), 0);
}

} // namespace
