// How fast the board model is: the whole bootstrap download of an image; the
// C166 core on simple instructions (goal: 100 million a second or more);
// and what the demo costs running at the default pace of a C167 at 20 MHz,
// as a share of one core of this computer (goal: under 5 %).
// And how soon the served board answers a client's zero byte over its
// pseudo terminal: the debugger reads the identification byte 10 ms after
// sending the zero byte, with 2 ms to spare. (The 0.36 ms the reply takes
// on the wire do not show: the served board hands over at once what is due
// within a millisecond.)
#include "board_model.h"
#include "board_server.h"
#include "cpu/c166_core.h"
#include "hex_text.h"
#include "target_link.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

// ADD, SUB, MOV, CMP and a taken JMPR, round and round.
void BM_CoreSimpleInstructions(benchmark::State& state)
{
    BoardMemory memory;
    const std::vector<std::uint8_t> code{0x08, 0x11, 0x28, 0x21, 0xF0,
                                         0x31, 0x48, 0x10, 0x0D, 0xFB};
    for (std::size_t i = 0; i < code.size(); ++i)
        memory.setByte(0xE000 + static_cast<std::uint32_t>(i), code[i]);
    c166::Core core;
    core.reset(memory, 0xE000);
    constexpr std::uint64_t kBatch = 1'000'000;
    for (auto _ : state)
        benchmark::DoNotOptimize(core.run(memory, kBatch, c166::Core::Unit::Instructions));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_CoreSimpleInstructions)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> demoImage()
{
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : TARVIK_SOURCE_DIR_DEFAULT) +
                     "/examples/demo/demo.hex");
    std::string text;
    for (std::string line; std::getline(in, line);)
        text += line;
    return {text.begin(), text.end()};
}

// The demo running at the default pace: each iteration is 10 ms of the
// board's time. "core_percent" is the host's time for it as a share of the
// board's time.
void BM_DemoAtDefaultPace(benchmark::State& state)
{
    BoardModel board;
    board.receive(std::vector<std::uint8_t>{0x00}, 0);
    board.receive(makeLoaderImage().bytes(), 0);
    board.receive(std::vector<std::uint8_t>{0xB7, 0xB7}, 0);
    board.receive(demoImage(), 0);
    board.receive(std::vector<std::uint8_t>{'S'}, 0);
    if (!board.running()) {
        state.SkipWithError("the demo did not start");
        return;
    }
    std::int64_t now = 0;
    for (auto _ : state) {
        // As tarvik-board serves it: a look every 10 ms.
        now += 10'000;
        board.advanceTo(now);
    }
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.0001,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["instructions"] = static_cast<double>(board.stepCount());
}
BENCHMARK(BM_DemoAtDefaultPace)->Unit(benchmark::kMicrosecond);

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
    // The CPU time the server's thread has used so far, in seconds.
    double cpuSeconds()
    {
        clockid_t clock{};
        timespec used{};
        if (::pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 ||
            ::clock_gettime(clock, &used) != 0)
            return 0;
        return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
    }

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

// What tarvik-board costs as a whole while the demo runs at the default
// pace: the server's thread, with its waking every 10 ms and its look at the
// line, for 200 ms of wall time an iteration. "core_percent" is its CPU
// time as a share of the wall time.
void BM_ServedDemoAtDefaultPace(benchmark::State& state)
{
    ServedBoard& board = servedBoard();
    const int fd = ::open(board.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the board's line");
        return;
    }
    const auto drain = [fd] {
        std::uint8_t bytes[256];
        pollfd entry{fd, POLLIN, 0};
        while (::poll(&entry, 1, 20) == 1 && ::read(fd, bytes, sizeof bytes) > 0) {
        }
    };
    const auto send = [&](std::span<const std::uint8_t> bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
            drain();
        }
        return true;
    };
    const std::vector<std::uint8_t> zero{0x00}, stage2{0xB7, 0xB7}, run{'S'};
    const auto loader = makeLoaderImage();
    const bool started =
        send(zero) && send(loader.bytes()) && send(stage2) && send(demoImage()) && send(run);
    if (!started) {
        ::close(fd);
        state.SkipWithError("the download did not go out");
        return;
    }
    double used = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = board.cpuSeconds();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        used += board.cpuSeconds() - before;
    }
    drain();
    ::close(fd);
    state.counters["core_percent"] = wall > 0 ? 100 * used / wall : 0;
}
BENCHMARK(BM_ServedDemoAtDefaultPace)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
