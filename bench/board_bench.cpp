// How fast the board model is: the whole bootstrap download of an image, and
// the CPU walk. The walk's speed bounds the useful --rate of tarvik-board.
// And how soon the served board answers a client's zero byte over its
// pseudo terminal: the debugger reads the identification byte 10 ms after
// sending the zero byte, with 2 ms to spare. (The 0.36 ms the reply takes
// on the wire do not show: the served board hands over at once what is due
// within a millisecond.)
#include "board_model.h"
#include "board_server.h"
#include "hex_text.h"
#include "target_link.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::uint8_t> hexImage(std::size_t records)
{
    std::string text;
    for (std::size_t r = 0; r < records; ++r) {
        const auto offset = static_cast<std::uint16_t>(r * 16 & 0xFFFF);
        std::vector<std::uint8_t> record{16, static_cast<std::uint8_t>(offset >> 8),
                                         static_cast<std::uint8_t>(offset & 0xFF), 0x00};
        for (unsigned i = 0; i < 16; ++i)
            record.push_back(static_cast<std::uint8_t>((r + i) & 0xFF));
        unsigned sum = 0;
        for (const auto b : record)
            sum += b;
        record.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
        text += ':';
        for (const auto b : record)
            text += ByteToHex(b);
    }
    text += ":00000001FF";
    return {text.begin(), text.end()};
}

void BM_DownloadImage(benchmark::State& state)
{
    const auto image = hexImage(static_cast<std::size_t>(state.range(0)));
    const auto loader = makeLoaderImage();
    const std::vector<std::uint8_t> stage2{0xCC, 0x00, 0xB7, 0xB7};
    for (auto _ : state) {
        BoardModel board;
        board.receive(std::vector<std::uint8_t>{0x00}, 0);
        board.receive(loader.bytes(), 1);
        board.receive(stage2, 2);
        board.receive(image, 3);
        benchmark::DoNotOptimize(board.phase());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_DownloadImage)->Arg(64)->Arg(4096);

void BM_RunSteps(benchmark::State& state)
{
    BoardConfig config;
    config.stepsPerSecond = 1'000'000;
    BoardModel board(config);
    board.receive(std::vector<std::uint8_t>{0x00}, 0);
    board.receive(makeLoaderImage().bytes(), 0);
    board.receive(std::vector<std::uint8_t>{0xB7, 0xB7}, 0);
    board.receive(hexImage(64), 0);
    board.receive(std::vector<std::uint8_t>{'S'}, 0);
    std::int64_t now = 0;
    for (auto _ : state) {
        now += 1'000; // 1000 steps
        board.advanceTo(now);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_RunSteps);

// tarvik-board's server on a thread of its own, for the life of the program,
// reached through a link to its pseudo terminal.
class ServedBoard
{
public:
    ServedBoard()
        : m_link("/tmp/tarvik-board-bench-" + std::to_string(::getpid())),
          m_thread([this] { serve(); })
    {
        struct stat st
        {
        };
        for (int tries = 0; tries < 500 && ::stat(m_link.c_str(), &st) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ServedBoard()
    {
        BoardServer::requestStop();
        m_thread.join();
    }
    ServedBoard(const ServedBoard&) = delete;
    ServedBoard& operator=(const ServedBoard&) = delete;

    const std::string& path() const { return m_link; }

private:
    void serve()
    {
        BoardServerOptions options;
        options.linkPath = m_link;
        options.console = false;
        BoardServer server(options, m_log);
        server.run();
    }

    std::string m_link;
    std::ostringstream m_log; // the server thread's alone
    std::thread m_thread;
};

ServedBoard& servedBoard()
{
    static ServedBoard board;
    return board;
}

// A client opens the line and sends the zero byte; the time until the
// identification byte arrives. Each open finds the board freshly reset.
void BM_ZeroByteAnswered(benchmark::State& state)
{
    const std::string& path = servedBoard().path();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open the board's line");
            return;
        }
        const std::uint8_t zero = 0x00;
        const auto sent = std::chrono::steady_clock::now();
        std::uint8_t answer = 0;
        pollfd entry{fd, POLLIN, 0};
        const bool answered = ::write(fd, &zero, 1) == 1 && ::poll(&entry, 1, 1000) == 1 &&
                              ::read(fd, &answer, 1) == 1 && answer == 0xD5;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        ::close(fd);
        if (!answered) {
            state.SkipWithError("no identification byte within a second");
            return;
        }
    }
}
BENCHMARK(BM_ZeroByteAnswered)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
