// When tarvik-board answers, seen from a client on its pseudo terminal: a
// slow monitor's answers come no sooner than its delay, and a zero byte
// sent at once after opening the line is answered. Real time: only lower
// bounds are asserted, every wait has a generous deadline.
#include "board_process.h"
#include "bootstrap_download.h"
#include "bytes_matcher.h"
#include "target_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace e2e;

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

std::string servedPath(BoardProcess& board)
{
    const std::string serving = board.lineWith("tarvik-board: serving on ");
    const auto at = serving.find("/dev/");
    return at == std::string::npos ? std::string() : serving.substr(at);
}

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bootstrap download of the demo as the debugger makes it.
void downloadDemo(int fd)
{
    writeAll(fd, {0x00});
    ASSERT_THAT(readFor(fd, 1), BytesAre(Bytes{0xD5}));
    const auto loader = makeLoaderImage();
    writeAll(fd, Bytes(loader.bytes().begin(), loader.bytes().end()));
    writeAll(fd, fileBytes(sourcePath("examples/demo/stage2.bin")));
    ASSERT_THAT(readFor(fd, 1), BytesAre(Bytes{0x01}));
    const Bytes image = fileBytes(sourcePath("examples/demo/demo.hex"));
    const std::string text(image.begin(), image.end());
    for (const std::string_view line : imageLines(text)) {
        writeAll(fd, Bytes(line.begin(), line.end()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct Answer
{
    Bytes bytes;
    std::chrono::milliseconds after; // from the write of the command
};

Answer ask(int fd, const Bytes& command, std::size_t length)
{
    const auto sent = Clock::now();
    writeAll(fd, command);
    Bytes bytes = readFor(fd, length);
    return {std::move(bytes),
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent)};
}

// The board hands a byte to the pseudo terminal up to a millisecond before
// its last bit would have left a real line.
constexpr auto kEarlyHandOver = std::chrono::milliseconds(1);

TEST(SlowBoardProgram, AnswersEachCommandNoSoonerThanItsDelay)
{
    BoardProcess board({"--answer-delay", "300"});
    const std::string path = servedPath(board);
    ASSERT_FALSE(path.empty()) << "tarvik-board did not start";
    const int fd = openRawLine(path);
    ASSERT_GE(fd, 0) << path;
    downloadDemo(fd);

    constexpr auto kDelay = std::chrono::milliseconds(300);
    Answer psw = ask(fd, {'P'}, 4);
    EXPECT_THAT(psw.bytes, BytesAre(Bytes{'P', 0x00, 0x00, 0x00}));
    EXPECT_GE(psw.after, kDelay - kEarlyHandOver);
    const Answer breakpoint = ask(fd, {'B', 0x00, 0xE0, 0x18}, 4);
    EXPECT_THAT(breakpoint.bytes, BytesAre(Bytes{'B', 0x00, 0x11, 0xBB}));
    EXPECT_GE(breakpoint.after, kDelay - kEarlyHandOver);
    const Answer dump = ask(fd, {'V', 'M', 0x00, 0xE0, 0x18}, 32);
    ASSERT_EQ(dump.bytes.size(), 32u);
    // The planted breakpoint, TRAP #08h, high byte first.
    EXPECT_THAT(Bytes(dump.bytes.begin(), dump.bytes.begin() + 2), BytesAre(Bytes{0x10, 0x9B}));
    EXPECT_GE(dump.after, kDelay - kEarlyHandOver);

    // The console changes the delay while the board serves.
    board.command("delay 600");
    ASSERT_FALSE(board.lineWith("600 ms after it came").empty());
    psw = ask(fd, {'P'}, 4);
    EXPECT_THAT(psw.bytes, BytesAre(Bytes{'P', 0x00, 0x00, 0x00}));
    EXPECT_GE(psw.after, std::chrono::milliseconds(600) - kEarlyHandOver);
    ::close(fd);
}

// Clients in quick turns that neither set the line up nor purge it: each
// opens the line and sends the zero byte at once. A client opens a few
// milliseconds after the one before closed, as a person's reconnect or the
// next debugger does: the board learns of a close and an open from the
// pseudo terminal's watch, and one within microseconds of the other can
// reach it as none.
TEST(BoardProgramReconnectsAtOnce, EachZeroByteSentRightAfterTheOpenIsAnswered)
{
    BoardProcess board;
    const std::string path = servedPath(board);
    ASSERT_FALSE(path.empty());
    for (int client = 1; client <= 300; ++client) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "client " << client;
        writeAll(fd, {0x00});
        const Bytes answer = readFor(fd, 1);
        ::close(fd);
        ASSERT_THAT(answer, BytesAre(Bytes{0xD5})) << "client " << client;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace
