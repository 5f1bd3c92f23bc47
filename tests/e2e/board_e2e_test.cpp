// tarvik-board as a separate program, driven over its pseudo terminal by a
// small client the way the debugger drives it. Real time: every wait has a
// generous deadline and only bounds are asserted.
#include "board_process.h"
#include "bootstrap_download.h"
#include "bytes_matcher.h"
#include "row_name.h"
#include "target_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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

// The demo image's lines, split as the debugger splits them to send.
std::vector<std::string> demoImage()
{
    const Bytes bytes = fileBytes(sourcePath("examples/demo/demo.hex"));
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (const std::string_view line : imageLines(text))
        lines.emplace_back(line);
    return lines;
}

// The bootstrap download as the debugger makes it.
void download(int fd, const std::vector<std::string>& image = demoImage())
{
    writeAll(fd, {0x00});
    EXPECT_THAT(readFor(fd, 1), BytesAre(Bytes{0xD5}));
    const auto loader = makeLoaderImage();
    writeAll(fd, Bytes(loader.bytes().begin(), loader.bytes().end()));
    writeAll(fd, fileBytes(sourcePath("examples/demo/stage2.bin")));
    EXPECT_THAT(readFor(fd, 1), BytesAre(Bytes{0x01}));
    for (const std::string& line : image) {
        writeAll(fd, Bytes(line.begin(), line.end()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string servedPath(BoardProcess& board)
{
    const std::string serving = board.lineWith("tarvik-board: serving on ");
    const auto at = serving.find("/dev/");
    return at == std::string::npos ? std::string() : serving.substr(at);
}

Bytes memoryDump(int fd, std::uint32_t address)
{
    writeAll(fd, {'V', 'M', static_cast<std::uint8_t>(address >> 16),
                  static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)});
    return readFor(fd, 32);
}

// 32 dump bytes: `lead` first, zeros after.
Bytes dumpOf(Bytes lead)
{
    lead.resize(32, 0x00);
    return lead;
}

// tarvik-board with a client on its line.
class BoardProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        path = servedPath(board);
        ASSERT_FALSE(path.empty()) << "tarvik-board did not start";
        fd = openRawLine(path);
        ASSERT_GE(fd, 0) << path;
    }
    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    BoardProcess board;
    std::string path;
    int fd = -1;
};

TEST_F(BoardProgram, ServesTheWholeProtocolOverAPseudoTerminal)
{
    download(fd);

    writeAll(fd, {'B', 0x00, 0xE0, 0x18});
    EXPECT_THAT(readFor(fd, 4), BytesAre(Bytes{'B', 0x00, 0x11, 0xBB}));
    writeAll(fd, {'S'});
    EXPECT_THAT(readFor(fd, 4), BytesAre(Bytes{'I', 0x00, 0xE0, 0x18}));
    writeAll(fd, {'E', 0x00, 0xE0, 0x18, 0x11, 0xBB});
    writeAll(fd, {'P'});
    const Bytes psw = readFor(fd, 4);
    ASSERT_EQ(psw.size(), 4u);
    EXPECT_EQ(psw[0], 'P');
    writeAll(fd, {'V', 'R'});
    const Bytes registers = readFor(fd, 32);
    ASSERT_EQ(registers.size(), 32u);
    EXPECT_EQ(registers[2] << 8 | registers[3], 0x0001); // R1: the demo's Pattern := 1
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
    fd = -1;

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

// Records written for this test, with the memory they must fill: a linear
// base of 10000h, a record that wraps inside its 64 KB window from 1FFFFh
// to 10000h, and a segment base of 2345h x 16. A dump gives each word high
// byte first.
TEST_F(BoardProgram, MemoryHoldsEachRecordsBytesAtItsAddress)
{
    download(fd, {":020000040001F9", ":082000000102030405060708B4", ":04FFFE00A1A2A3A475",
                  ":02000002234594", ":03001000B1B2B3D7", ":00000001FF"});

    EXPECT_THAT(memoryDump(fd, 0x012000),
                BytesAre(dumpOf({0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07})));
    EXPECT_THAT(memoryDump(fd, 0x01FFE0),
                BytesAre(dumpOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA2, 0xA1})));
    EXPECT_THAT(memoryDump(fd, 0x010000), BytesAre(dumpOf({0xA4, 0xA3})));
    EXPECT_THAT(memoryDump(fd, 0x020000), BytesAre(dumpOf({})));
    EXPECT_THAT(memoryDump(fd, 0x023460), BytesAre(dumpOf({0xB2, 0xB1, 0x00, 0xB3})));
}

// Clients in quick turns, as a debugger that connects again at once: each
// opens the line, purges it, sends the zero byte, reads the answer and
// closes, and the next opens as soon as the last has gone. Each must find
// the bootstrap loader, its zero byte not taken as the last one's leavings.
TEST(BoardProgramReconnects, EachQuickReconnectFindsTheBootstrapLoader)
{
    BoardProcess board;
    const std::string path = servedPath(board);
    ASSERT_FALSE(path.empty());
    for (int client = 1; client <= 300; ++client) {
        const int fd = openRawLine(path);
        ASSERT_GE(fd, 0) << "client " << client;
        writeAll(fd, {0x00});
        const Bytes answer = readFor(fd, 1);
        ::close(fd);
        ASSERT_THAT(answer, BytesAre(Bytes{0xD5})) << "client " << client;
    }
}

// A client that made the line exclusive and was killed before it could
// undo that must not lock out the next one. The board and its clients run
// as a user whom TIOCEXCL binds (root passes it).
TEST(BoardProgramAsAUser, ReleasesTheExclusiveClaimOfAClientKilledWhileHoldingIt)
{
    const auto user = ordinaryUser();
    const ProgramForUser program(user);
    if (program.path().empty())
        GTEST_SKIP() << program.why();
    BoardProcess board({}, user, program.path());
    const std::string path = servedPath(board);
    ASSERT_FALSE(path.empty()) << "tarvik-board did not start";

    int claimed[2];
    ASSERT_EQ(::pipe(claimed), 0);
    const pid_t client = ::fork();
    if (client == 0) {
        const int fd = becomeUser(user) ? ::open(path.c_str(), O_RDWR | O_NOCTTY) : -1;
        if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0)
            ::_exit(1);
        const char ready = 1;
        if (::write(claimed[1], &ready, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(claimed[1]);
    ASSERT_EQ(readFor(claimed[0], 1).size(), 1u) << "the client did not claim the line";
    ::close(claimed[0]);
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);

    const auto lines = board.linesUntil("client closed the line");
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), testing::HasSubstr("client closed the line"));
    EXPECT_THAT(lines, testing::Contains(testing::HasSubstr("left the line exclusive")));

    // The next client, as the same user, opens the line.
    const pid_t next = ::fork();
    if (next == 0) {
        const int fd = becomeUser(user) ? ::open(path.c_str(), O_RDWR | O_NOCTTY) : -1;
        ::_exit(fd >= 0 ? 0 : errno == EBUSY ? 2 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: refused as the line is still exclusive";

    // And the flag itself is off.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(fd);
}

Bytes repeated(const Bytes& pattern, std::size_t times)
{
    Bytes bytes;
    bytes.reserve(pattern.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    return bytes;
}

// The byte counts of the lines that contain `marker` ("<count> bytes ...").
std::vector<std::uint64_t> countsAfter(const std::vector<std::string>& lines,
                                       const std::string& marker)
{
    std::vector<std::uint64_t> counts;
    for (const auto& line : lines)
        if (const auto at = line.find(marker); at != std::string::npos)
            counts.push_back(std::stoull(line.substr(at + marker.size())));
    return counts;
}

constexpr std::size_t kFloodBytes = 10'000'000;

TEST_F(BoardProgram, TenMegabytesOfNoiseGiveAFewLogLines)
{
    ASSERT_FALSE(board.lineWith("client opened the line").empty());

    // Never the zero byte: the bootstrap loader ignores all of it.
    writeAll(fd, repeated({0x55, 0xAA}, kFloodBytes / 2));
    // The last run is written once the bytes have stopped for a while; a
    // busy machine may split the flood into a few runs.
    std::vector<std::string> lines;
    std::uint64_t ignored = 0;
    while (ignored < kFloodBytes) {
        const auto more = board.linesUntil("ignored, waiting for 00h");
        ASSERT_FALSE(more.empty()) << ignored << " bytes reported";
        lines.insert(lines.end(), more.begin(), more.end());
        ignored = 0;
        for (const auto count : countsAfter(lines, "bootstrap: "))
            ignored += count;
    }
    EXPECT_EQ(ignored, kFloodBytes);
    EXPECT_LE(lines.size(), 10u);
}

struct FloodCase
{
    const char* name;
    std::vector<std::string> arguments;
    Bytes request;
    const char* lostLine; // what the log says of the bytes that were lost
    friend void PrintTo(const FloodCase& row, std::ostream* out) { *out << row.name; }
};

class BoardFlood : public testing::TestWithParam<FloodCase>
{
};

// Ten megabytes of requests from a client that reads nothing. Each "VR" asks
// for 32 bytes: a board that kept every reply it owes would hold 160 MB of
// them, and more besides for their times. Replies that take no time fill the
// line and then the board's own bound for bytes nobody takes.
TEST_P(BoardFlood, KeepsTheBoardSmallQuietAndAnswering)
{
    BoardProcess board(GetParam().arguments);
    const std::string path = servedPath(board);
    ASSERT_FALSE(path.empty());
    const int fd = openRawLine(path);
    ASSERT_GE(fd, 0) << path;
    download(fd);

    const Bytes& request = GetParam().request;
    writeAll(fd, repeated(request, kFloodBytes / request.size()));
    const auto lines = board.linesUntil(GetParam().lostLine);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), testing::HasSubstr(GetParam().lostLine));
    // Requests the board took on may log what they did (a lost byte can
    // turn "VR" into a reset), but the flood itself is not written out.
    EXPECT_LT(lines.size(), 1000u);
    EXPECT_LT(board.peakMemoryKb(), 100'000);

    // Once the client has read what came, the board answers again.
    while (!readFor(fd, 4096, std::chrono::milliseconds(500)).empty()) {
    }
    writeAll(fd, {'P'});
    const Bytes psw = readFor(fd, 4);
    ASSERT_EQ(psw.size(), 4u);
    EXPECT_EQ(psw[0], 'P');
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BoardFlood,
    testing::Values(
        FloodCase{"DumpsAt38400Baud", {}, {'V', 'R'}, "from the PC lost"},
        FloodCase{"PswReportsTakingNoTime", {"--baud", "0"}, {'P'}, "that the PC did not take"}),
    RowName());

} // namespace
