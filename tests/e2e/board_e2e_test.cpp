// tarvik-board as a separate program, driven over its pseudo terminal by a
// small client the way the debugger drives it. Real time: every wait has a
// generous deadline and only bounds are asserted.
#include "board_process.h"
#include "bytes_matcher.h"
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
