// How fast the board model is: the whole bootstrap download of an image; the
// C166 core on simple instructions (goal: 100 million a second or more);
// and what the demo costs running at the default pace of a C167 at 20 MHz,
// as a share of one core of this computer (goal: under 5 %).
// The core also on a mix that takes its general path (an SFR, the system
// stack), next to the fast one.
// And how soon the served board answers a client's zero byte over its
// pseudo terminal: the debugger reads the identification byte 10 ms after
// sending the zero byte, with 2 ms to spare. (The 0.36 ms the reply takes
// on the wire do not show: the served board hands over at once what is due
// within a millisecond.) What the served board costs with the demo running,
// and once a client has flooded it and stopped reading (goal: next to
// nothing, it sleeps).
#include "board_model.h"
#include "board_server.h"
#include "cpu/c166_core.h"
#include "hex_text.h"
#include "monitor_protocol.h"
#include "serial_port.h"
#include "target_link.h"

#include "bench_run.h"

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

// TARVIK_BENCH_BREAK=<what> breaks what one benchmark times, so that it can
// be seen to fail: "checksum" (one image record with a wrong checksum),
// "jump" (the simple instructions' loop jumps out of itself), "demo" (a
// break stops the demo half-way, alone and as tarvik-board serves it),
// "noid" (the served board does not answer the zero byte).
bool broken(const char* what)
{
    const char* wanted = std::getenv("TARVIK_BENCH_BREAK");
    return wanted != nullptr && std::string(wanted) == what;
}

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
        if (r == records / 2 && broken("checksum"))
            ++record.back();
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
        // The whole image taken: the monitor serves.
        if (board.phase() != BoardPhase::Monitor) {
            state.SkipWithError("the board did not take the image");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_DownloadImage)->Arg(64)->Arg(4096);

// ADD, SUB, MOV, CMP and a taken JMPR, round and round.
void BM_CoreSimpleInstructions(benchmark::State& state)
{
    BoardMemory memory;
    const std::vector<std::uint8_t> code{
        0x08, 0x11, 0x28, 0x21, 0xF0,
        0x31, 0x48, 0x10, 0x0D, static_cast<std::uint8_t>(broken("jump") ? 0x05 : 0xFB)};
    for (std::size_t i = 0; i < code.size(); ++i)
        memory.setByte(0xE000 + static_cast<std::uint32_t>(i), code[i]);
    c166::Core core;
    core.reset(memory, 0xE000);
    constexpr std::uint64_t kBatch = 1'000'000;
    const std::uint64_t before = core.instructions();
    for (auto _ : state) {
        // The budget spent inside the loop: no trap, no way out of it.
        const c166::Core::Event event = core.run(memory, kBatch, c166::Core::Unit::Instructions);
        if (event.stop != c166::Core::Stop::Budget || core.ip() < 0xE000 || core.ip() >= 0xE00A) {
            state.SkipWithError("the loop did not run round");
            return;
        }
    }
    if (core.instructions() - before != state.iterations() * kBatch) {
        state.SkipWithError("the loop ran fewer instructions than its budget");
        return;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_CoreSimpleInstructions)->Unit(benchmark::kMillisecond);

// What the fast run leaves to the general one: PUSH and POP on the system
// stack, MOV of an immediate into an SFR (MDL) and of that SFR into a GPR,
// round and round with a JMPR. Each batch checks that the loop still runs
// and did its work, so that a trap cannot pass for speed.
void BM_CoreGeneralPathMix(benchmark::State& state)
{
    BoardMemory memory;
    const std::vector<std::uint8_t> code{0xEC, 0xF1,             // PUSH R1
                                         0xFC, 0xF2,             // POP R2
                                         0xE6, 0x07, 0x34, 0x12, // MOV MDL, #1234h
                                         0xF2, 0xF3, 0x0E, 0xFE, // MOV R3, MDL
                                         0x0D, 0xF9};            // JMPR cc_UC, back to the PUSH
    for (std::size_t i = 0; i < code.size(); ++i)
        memory.setByte(0xE000 + static_cast<std::uint32_t>(i), code[i]);
    c166::Core core;
    core.reset(memory, 0xE000);
    constexpr std::uint64_t kBatch = 1'000'000;
    for (auto _ : state) {
        const c166::Core::Event event = core.run(memory, kBatch, c166::Core::Unit::Instructions);
        if (event.stop != c166::Core::Stop::Budget || core.ip() < 0xE000 || core.ip() >= 0xE00E) {
            state.SkipWithError("the mix did not run round");
            return;
        }
    }
    const auto registers = c166::Core::registers(memory);
    if (registers[3] != 0x1234 || registers[2] != registers[1])
        state.SkipWithError("the mix did not do its work");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_CoreGeneralPathMix)->Unit(benchmark::kMillisecond);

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
    std::uint64_t ran = board.stepCount();
    for (auto _ : state) {
        // As tarvik-board serves it: a look every 10 ms.
        now += 10'000;
        board.advanceTo(now);
        // It runs all the while, and every 10 ms of it executes code.
        if (!board.running() || board.stepCount() == ran) {
            state.SkipWithError("the demo stopped running");
            return;
        }
        ran = board.stepCount();
        if (broken("demo") && now == 1'000'000)
            board.receive(monitor::breakCommand(), now);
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
        options.board.faults.noIdentification = broken("noid");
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

// A client opens the line as the debugger does (the serial driver: raw
// line, queues purged) and sends the zero byte; the time until the
// identification byte arrives. Each open finds the board freshly reset.
void BM_ZeroByteAnswered(benchmark::State& state)
{
    const std::string& path = servedBoard().path();
    for (auto _ : state) {
        SerialPort port;
        if (port.ComOpenDevice(path, 38400, 8, 0, 0) != 0 ||
            port.ComSetTimeouts(0, 0, 1000, 0, 1000) != 0) {
            state.SkipWithError("cannot open the board's line");
            return;
        }
        const std::uint8_t zero = 0x00;
        const auto sent = std::chrono::steady_clock::now();
        const bool answered = port.ComWrite(std::span(&zero, 1)) == 1 && port.ComRead(1) == 1 &&
                              port.ComBuffer()[0] == 0xD5;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        port.ComClose();
        if (!answered) {
            state.SkipWithError("no identification byte within a second");
            return;
        }
    }
}
BENCHMARK(BM_ZeroByteAnswered)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A client of the served board on a descriptor of its own: what it sends
// goes out whole, and what the board sends meanwhile is kept, so that the
// board never waits for a reader.
class RawClient
{
public:
    explicit RawClient(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool open() const { return m_fd >= 0; }

    bool send(std::span<const std::uint8_t> bytes, bool readBetween = true)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
            if (readBetween)
                take();
        }
        return true;
    }
    // Keeps what comes until the line has been quiet for `quietMs`.
    void take(int quietMs = 20)
    {
        std::uint8_t bytes[4096];
        pollfd entry{m_fd, POLLIN, 0};
        for (ssize_t n = 0;
             ::poll(&entry, 1, quietMs) == 1 && (n = ::read(m_fd, bytes, sizeof bytes)) > 0;)
            received.insert(received.end(), bytes, bytes + n);
    }
    // The bootstrap download of the demo as the debugger makes it, each
    // answer checked: the identification byte, and a PSW report from the
    // monitor the download started. Empty when all went well, else what
    // went wrong.
    std::string downloadDemo()
    {
        const std::vector<std::uint8_t> zero{0x00}, stage2{0xB7, 0xB7}, psw{'P'};
        received.clear();
        if (!send(zero))
            return "the zero byte did not go out";
        take(1000);
        if (received != std::vector<std::uint8_t>{0xD5})
            return "no identification byte";
        const auto loader = makeLoaderImage();
        if (!send(loader.bytes()) || !send(stage2) || !send(demoImage()))
            return "the download did not go out";
        received.clear();
        if (!send(psw))
            return "the PSW request did not go out";
        take(1000);
        if (received.size() != 4 || received[0] != 'P')
            return "the monitor did not answer after the download";
        received.clear();
        return {};
    }

    std::vector<std::uint8_t> received;

private:
    int m_fd;
};

// What tarvik-board costs as a whole while the demo runs at the default
// pace: the server's thread, with its waking every 10 ms and its look at the
// line, for 200 ms of wall time an iteration. "core_percent" is its CPU
// time as a share of the wall time.
void BM_ServedDemoAtDefaultPace(benchmark::State& state)
{
    ServedBoard& board = servedBoard();
    RawClient client(board.path());
    if (!client.open()) {
        state.SkipWithError("cannot open the board's line");
        return;
    }
    const std::vector<std::uint8_t> run{'S'};
    if (const std::string failure = client.downloadDemo(); !failure.empty() || !client.send(run)) {
        state.SkipWithError(failure.empty() ? "the run command did not go out" : failure.c_str());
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
        if (broken("demo") && wall > 0.9 && wall < 1.1 && !client.send(monitor::breakCommand()))
            break;
    }
    // It ran all the while: nothing came meanwhile, and a break stops it
    // with the user break's report.
    client.take();
    const bool quiet = client.received.empty();
    client.received.clear();
    client.send(monitor::breakCommand());
    client.take(1000);
    if (!quiet || client.received.size() != 4 || client.received[0] != 'S') {
        state.SkipWithError("the demo did not run all the while");
        return;
    }
    state.counters["core_percent"] = wall > 0 ? 100 * used / wall : 0;
}
BENCHMARK(BM_ServedDemoAtDefaultPace)->Iterations(10)->Unit(benchmark::kMillisecond);

// Ten megabytes of "VR" requests from a client that reads nothing: the line
// fills, the board drops what nobody takes and then has nothing to do.
// "core_percent" is the server's CPU time over 500 ms an iteration after
// that, as a share of the wall time (goal: under 20 %, it sleeps rather than
// looks again and again). The end-to-end test checks that it answers again.
void BM_FloodedBoardIdle(benchmark::State& state)
{
    ServedBoard& board = servedBoard();
    RawClient client(board.path());
    if (!client.open()) {
        state.SkipWithError("cannot open the board's line");
        return;
    }
    if (const std::string failure = client.downloadDemo(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    std::vector<std::uint8_t> flood;
    for (int i = 0; i < 5'000'000; ++i)
        flood.insert(flood.end(), {'V', 'R'});
    if (!client.send(flood, false)) {
        state.SkipWithError("the flood did not go out");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last bytes are taken
    double used = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = board.cpuSeconds();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        used += board.cpuSeconds() - before;
    }
    // Once what it sent is read, it answers again.
    client.take(200);
    client.received.clear();
    const std::vector<std::uint8_t> psw{'P'};
    client.send(psw);
    client.take(1000);
    if (client.received.size() < 4 || client.received[client.received.size() - 4] != 'P') {
        state.SkipWithError("the board did not answer after the flood");
        return;
    }
    state.counters["core_percent"] = wall > 0 ? 100 * used / wall : 0;
}
BENCHMARK(BM_FloodedBoardIdle)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return bench::runBenchmarks(argc, argv);
}
