// The driver's own cost on a pseudo terminal: a 4-byte frame sent and its
// echo received, and how far past its deadline a receive of nothing returns
// (the link's reads wait n + 1 ms; anything beyond is overhead).
#include "serial_port.h"
#include "target_link.h"

#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo terminal whose master echoes every byte back, on its own thread.
class EchoingPty
{
public:
    EchoingPty()
    {
        // Raw mode passes binary bytes through unchanged: no line buffering, no newline
        // translation and no echo by the terminal itself.
        termios raw{};
        cfmakeraw(&raw);
        std::array<char, 128> name{};
        if (::openpty(&m_master, &m_slave, name.data(), &raw, nullptr) != 0)
            return;
        m_path = name.data();
        m_echo = std::thread([this] { echo(); });
    }
    // The thread is joined before the descriptors close, so it never polls a closed one. After a
    // failed openpty there is no thread to join and both descriptors are still -1.
    ~EchoingPty()
    {
        m_stop = true;
        if (m_echo.joinable())
            m_echo.join();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    EchoingPty(const EchoingPty&) = delete;
    EchoingPty& operator=(const EchoingPty&) = delete;

    const std::string& path() const { return m_path; }
    void setEcho(bool on) { m_echoOn = on; }

private:
    void echo()
    {
        std::array<std::uint8_t, 256> bytes{};
        while (!m_stop) {
            pollfd entry{m_master, POLLIN, 0};
            // The 10 ms limit bounds how long the destructor waits for the loop to see m_stop.
            if (::poll(&entry, 1, 10) <= 0)
                continue;
            // Bytes are read even with the echo off, so they don't pile up in the terminal.
            const ssize_t count = ::read(m_master, bytes.data(), bytes.size());
            if (count > 0 && m_echoOn)
                (void)!::write(m_master, bytes.data(), static_cast<std::size_t>(count));
        }
    }

    int m_master = -1;
    // Held open but never read here: on Linux, a master with no open slave reports a hang-up.
    int m_slave = -1;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_echoOn{true};
    std::thread m_echo;
};

void BM_FrameRoundTrip(benchmark::State& state)
{
    EchoingPty pty;
    SerialPort port;
    TargetLink link(port);
    if (!link.OpenTarget(pty.path()) || port.ComSetTimeouts(0, 0, 1000, 0, 1000) != 0) {
        state.SkipWithError("no pseudo terminal");
        return;
    }
    // TARVIK_BENCH_BREAK=echo: the other side echoes nothing, to see the
    // round trip fail.
    const char* what = std::getenv("TARVIK_BENCH_BREAK");
    pty.setEcho(what == nullptr || std::string(what) != "echo");
    link.TxBuf.assign(std::string_view("R\x01\x02\x03", 4));
    for (auto _ : state) {
        link.SendBytes(4);
        if (link.ReceiveBytes(4) != 4 || link.RxBuf[1] != 'R' || link.RxBuf[4] != 0x03) {
            state.SkipWithError("echo lost");
            break;
        }
    }
}
BENCHMARK(BM_FrameRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_QuietReceive(benchmark::State& state)
{
    EchoingPty pty;
    pty.setEcho(false);
    SerialPort port;
    TargetLink link(port);
    if (!link.OpenTarget(pty.path())) {
        state.SkipWithError("no pseudo terminal");
        return;
    }
    const auto wanted = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        // Nothing comes, and the read waits out its deadline.
        const auto start = std::chrono::steady_clock::now();
        if (link.ReceiveBytes(wanted) != 0 ||
            std::chrono::steady_clock::now() - start < std::chrono::milliseconds(wanted + 1)) {
            state.SkipWithError("the quiet receive got bytes or did not wait its deadline");
            break;
        }
    }
    state.counters["deadline_ms"] = static_cast<double>(wanted + 1);
}
BENCHMARK(BM_QuietReceive)->Arg(1)->Arg(4)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    return bench::runBenchmarks(argc, argv);
}
