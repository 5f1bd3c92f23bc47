// A debugging session in real time: the real window, serial driver and link
// against tarvik-board on a pseudo terminal, with the demo module.
//
// - Idle polling: CPU time of the debugger over a stretch of idle time
//   (TARVIK_IDLE_SECONDS, 60 by default) while connected, next to the same
//   window idle while not connected.
// - Idle tick: how long one poller tick with nothing on the line holds the
//   GUI thread, with the look at the line before the read (the driver as it
//   is) next to every tick waiting out its read's time-outs (the same driver
//   with the look switched off, as the poller read before it had one).
// - Stop to picture: from a stop typed on the board's console right after a
//   tick to the last line of the memory view, against the floor of physics:
//   the exchange's bytes at 38400 baud (3840 a second; the board times its
//   replies so) and the 50 ms pause before the memory request, about 71 ms
//   (ratio_to_floor); beside it the poller's floor of four ticks of 100 +
//   50 ms (ratio_to_poller_floor); with and without the look; and the
//   longest any of its ticks held the GUI thread (no tick sleeps through
//   the pause before the memory request).
// - Step: from the step click to the stopped state with registers and
//   memory shown, against the same floor for a step's exchange, about 75 ms,
//   and the poller's (see stepPollerFloorMs).
// Each fails when the board did not answer (a message, or no picture
// within 10 s) or the step never started; the ratios are reported, not
// judged. TARVIK_BENCH_BOARD_ARGS gives the board its faults to see that:
// --no-break-reports for the step, --short-dumps for both.
// - After a lost line: CPU time of the window's event loop once the board
//   hung up and the window said so (goal: next to nothing, well under 1 %).
#include "debugger_window.h"
#include "forwarding_com_driver.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "bench_run.h"
#include "served_board.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::ServedBoard;
using bench::runUntil;
using bench::sourcePath;
using Clock = std::chrono::steady_clock;

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs Qt's event loop for `ms` as the program would, waiting for events.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process's CPU time over `ms` of its event loop, as a share of the
// wall time the loop measurably took (a busy machine wakes it late).
double eventLoopCpuPercent(int ms)
{
    const double before = cpuSeconds();
    const auto start = Clock::now();
    runEventLoop(ms);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (cpuSeconds() - before) * 100 / wall;
}

// The serial driver with its look at the line switched off: every poller
// read waits out its time-outs, as it did before the look existed.
class NoLookDriver final : public ForwardingComDriver
{
public:
    using ForwardingComDriver::ForwardingComDriver;
    Pending ComPending() override { return Pending::Unknown; }
};

enum class Look { On, Off };

// The window with the demo module, connected to the board.
struct Session
{
    Session(ServedBoard& board, const std::string& device, Look look = Look::On)
        : m_board(board), noLook(serialPort),
          link(look == Look::On ? static_cast<ComDriver&>(serialPort) : noLook)
    {
        host.onMessage = [this](const QString& text) {
            if (text == QStringLiteral("Reset Target to activate the bootstraploader!")) {
                m_board.command("reset-board");
                ::usleep(100'000);
            }
        };
        host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
        form.openModule();
        form.portBox->setEditText(QString::fromStdString(device));
        form.show();
        QApplication::processEvents();
    }
    bool connect()
    {
        form.toggleConnection();
        return form.panelText(kConnectionPanel).endsWith(QStringLiteral(", A"));
    }
    bool pictureComplete() const
    {
        return form.loadButton->isEnabled() && !form.session().sequenceUnderWay() &&
               !form.session().stepping();
    }
    // Waits until the poller has just ended a tick, so the next one is a
    // whole interval away.
    void syncToTick()
    {
        bool ticked = false;
        const std::function<void()> tick = form.pollTimer->onTimer;
        form.pollTimer->onTimer = [&] {
            tick();
            ticked = true;
        };
        runUntil([&] { return ticked; });
        form.pollTimer->onTimer = tick;
    }

    ServedBoard& m_board;
    SerialPort serialPort;
    NoLookDriver noLook;
    TargetLink link;
    ScriptedHost host;
    DebuggerWindow form{link, host};
};

// What a connect says to the person when it goes well: the reset prompt.
bool onlyThePrompt(const QStringList& messages)
{
    return std::all_of(messages.begin(), messages.end(), [](const QString& text) {
        return text == QStringLiteral("Reset Target to activate the bootstraploader!");
    });
}

// The floor of physics for an exchange of `bytes` with the board: each at
// 38400 baud, 8N1 (3840 a second), and the 50 ms the monitor is given
// between the register dump and the memory request.
constexpr double physicsFloorMs(int bytes)
{
    return bytes * 1000.0 / 3840 + 50;
}
// A stop's: the report (4 bytes), the PSW request and answer (1 + 4), the
// register dump's request and dump (2 + 32), the memory's (5 + 32).
constexpr int kStopBytes = 4 + 1 + 4 + 2 + 32 + 5 + 32;
// A step's over a plain line: its breakpoint's set command and saved word
// (4 + 4), the run (1), the stop as above and the breakpoint's clear
// command (6).
constexpr int kStepBytes = 4 + 4 + 1 + kStopBytes + 6;

std::string linkPath(const char* name)
{
    return "/tmp/tarvik-bench-" + std::to_string(::getpid()) + "-" + name;
}

// How long the poller's ticks hold the GUI thread over `ms` of idle time:
// the mean and the longest tick, in milliseconds, and the tick count.
struct TickHold
{
    double meanMs = 0;
    double longestMs = 0;
    int ticks = 0;
};

// Times every tick of the poller while it lives: how long the ticks held the
// GUI thread in all, the longest, and how many there were.
class TickTimes
{
public:
    explicit TickTimes(PollTimer& timer) : m_timer(timer), m_tick(timer.onTimer)
    {
        timer.onTimer = [this] {
            const auto start = Clock::now();
            m_tick();
            const double held =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            totalMs += held;
            longestMs = std::max(longestMs, held);
            ++ticks;
        };
    }
    ~TickTimes() { m_timer.onTimer = m_tick; }
    TickTimes(const TickTimes&) = delete;
    TickTimes& operator=(const TickTimes&) = delete;

    double totalMs = 0;
    double longestMs = 0;
    int ticks = 0;

private:
    PollTimer& m_timer;
    const std::function<void()> m_tick;
};

TickHold idleTickHold(Look look, int ms)
{
    const std::string link = linkPath(look == Look::On ? "tick-look" : "tick-nolook");
    ServedBoard board(link);
    Session session(board, link, look);
    TickHold hold;
    if (!session.connect())
        return hold;
    runEventLoop(300); // the connect's last answers are in
    {
        const TickTimes times(*session.form.pollTimer);
        runEventLoop(ms);
        hold.longestMs = times.longestMs;
        hold.ticks = times.ticks;
        hold.meanMs = times.totalMs / std::max(times.ticks, 1);
    }
    session.form.toggleConnection(); // disconnect
    return hold;
}

void BM_IdleTickHold(benchmark::State& state)
{
    TickHold look;
    TickHold noLook;
    for (auto _ : state) {
        look = idleTickHold(Look::On, 5000);
        noLook = idleTickHold(Look::Off, 5000);
    }
    if (look.ticks == 0 || noLook.ticks == 0) {
        state.SkipWithError("connect failed");
        return;
    }
    state.counters["ticks"] = look.ticks;
    state.counters["hold_ms_per_tick"] = look.meanMs;
    state.counters["hold_ms_longest"] = look.longestMs;
    state.counters["hold_ms_per_tick_no_look"] = noLook.meanMs;
    state.counters["ratio_no_look_to_look"] = noLook.meanMs / look.meanMs;
    // The share of connected time in which the window cannot react.
    state.counters["held_percent"] = look.meanMs * look.ticks * 100 / 5000;
    state.counters["held_percent_no_look"] = noLook.meanMs * noLook.ticks * 100 / 5000;
}

void BM_IdlePollingCpu(benchmark::State& state)
{
    const char* configured = std::getenv("TARVIK_IDLE_SECONDS");
    const int seconds = configured != nullptr ? std::atoi(configured) : 60;
    const std::string link = linkPath("idle");
    ServedBoard board(link);
    Session session(board, link);

    double connectedPercent = 0;
    double unconnectedPercent = 0;
    int ticks = 0;
    for (auto _ : state) {
        unconnectedPercent = eventLoopCpuPercent(seconds * 1000);
        if (!session.connect()) {
            state.SkipWithError("connect failed");
            return;
        }
        {
            const TickTimes times(*session.form.pollTimer);
            connectedPercent = eventLoopCpuPercent(seconds * 1000);
            ticks = times.ticks;
        }
        session.form.toggleConnection(); // disconnect
    }
    // It polled all the while (a tick every 100 ms at most), and nothing
    // went wrong meanwhile.
    if (ticks < seconds * 5 || !onlyThePrompt(session.host.messages)) {
        state.SkipWithError("the connected window did not poll, or said something");
        return;
    }
    state.counters["idle_s"] = seconds;
    state.counters["ticks"] = ticks;
    state.counters["cpu_percent_connected"] = connectedPercent;
    state.counters["cpu_percent_not_connected"] = unconnectedPercent;
}

// After the line went away (the board hangs up), the window with its one
// message: the CPU time of two seconds of its event loop. The end-to-end test
// checks that nothing more is said; this tells whether something still
// polls the dead line.
void BM_IdleAfterLineLost(benchmark::State& state)
{
    const std::string link = linkPath("lost");
    ServedBoard board(link);
    Session session(board, link);
    if (!session.connect()) {
        state.SkipWithError("connect failed");
        return;
    }
    const qsizetype before = session.host.messages.size();
    board.command("hangup");
    if (!runUntil([&] { return session.host.messages.size() > before; })) {
        state.SkipWithError("the lost line was not reported");
        return;
    }
    constexpr int kIdleMs = 2000;
    double percent = 0;
    for (auto _ : state)
        percent = eventLoopCpuPercent(kIdleMs);
    // One message, and the poller off.
    if (session.host.messages.size() != before + 1 || session.form.pollTimer->isEnabled()) {
        state.SkipWithError("the lost line was not reported once, or the poller still runs");
        return;
    }
    state.counters["cpu_percent"] = percent;
}

void BM_StopToPicture(benchmark::State& state)
{
    const Look look = state.range(0) != 0 ? Look::On : Look::Off;
    const std::string link = linkPath(look == Look::On ? "stop-look" : "stop-nolook");
    ServedBoard board(link);
    Session session(board, link, look);
    if (!session.connect()) {
        state.SkipWithError("connect failed");
        return;
    }
    double total = 0;
    double totalFromCommand = 0;
    int stops = 0;
    // The longest any tick of the stops' readings held the GUI thread.
    double longestTickMs = 0;
    for (auto _ : state) {
        session.form.memoryView->setPlainText(QStringLiteral("\n\n\n"));
        session.form.stopReasonLabel->setText(QStringLiteral("?"));
        // Right after a tick, so that the report waits a whole interval for
        // the next one, as the poller's floor counts it.
        session.syncToTick();
        double seconds = 0;
        double fromCommand = 0;
        bool complete = false;
        {
            const TickTimes times(*session.form.pollTimer);
            const auto start = Clock::now();
            board.command("stop S");
            // The report is looked for every tick: the picture is timed from
            // the tick that read it, as it arrived.
            runUntil([&] {
                return session.form.stopReasonLabel->text() == QStringLiteral("User break");
            });
            const auto read = Clock::now();
            complete = runUntil([&] {
                return session.pictureComplete() &&
                       session.form.memoryView->toPlainText().startsWith(QStringLiteral("00E000"));
            });
            seconds = std::chrono::duration<double>(Clock::now() - read).count();
            fromCommand = std::chrono::duration<double>(Clock::now() - start).count();
            longestTickMs = std::max(longestTickMs, times.longestMs);
        }
        if (!complete || session.form.stopReasonLabel->text() != QStringLiteral("User break") ||
            !onlyThePrompt(session.host.messages)) {
            state.SkipWithError("the board did not answer: no whole picture of the stop");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        totalFromCommand += fromCommand;
        ++stops;
        runEventLoop(200);
    }
    const double meanMs = total * 1000 / std::max(stops, 1);
    const double meanFromCommandMs = totalFromCommand * 1000 / std::max(stops, 1);
    const double floorMs = physicsFloorMs(kStopBytes);
    // Four ticks of 100 ms and 50 ms pauses: what the poller as it is
    // cannot beat.
    const double pollerFloorMs = 4 * (100 + 50);
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio_to_floor"] = meanMs / floorMs;
    state.counters["poller_floor_ms"] = pollerFloorMs;
    state.counters["ratio_to_poller_floor"] = meanFromCommandMs / pollerFloorMs;
    state.counters["from_command_ms"] = meanFromCommandMs;
    state.counters["hold_ms_longest_tick"] = longestTickMs;
}

// The floor of a step over a plain line that starts right after a tick
// ended, from the poller's intervals and pauses alone. The step follows the
// program (the demo's image is at hand): its breakpoint's set command goes
// out with the click, and each answer is read by the next tick, which comes
// one interval (100 ms) after the timer was started again and, having read
// something, ends with a 50 ms pause: the "B" report at 100 ms (the run goes
// out with it), the stop report at 250 ms, the PSW at 400 ms, the register
// dump at 550 ms (50 ms before the memory request), the memory dump at 750
// ms.
constexpr double stepPollerFloorMs()
{
    const int savedWordTick = 100;                       // 100
    const int stopTick = savedWordTick + 50 + 100;       // 250
    const int pswTick = stopTick + 50 + 100;             // 400
    const int registerTick = pswTick + 50 + 100;         // 550
    const int memoryTick = registerTick + 50 + 50 + 100; // 750
    return memoryTick;
}

void BM_StepToStoppedState(benchmark::State& state)
{
    const std::string link = linkPath("step");
    ServedBoard board(link);
    Session session(board, link);
    if (!session.connect()) {
        state.SkipWithError("connect failed");
        return;
    }
    // The module body's lines only, so that lines and addresses ascend, and
    // the program at the first of them.
    for (int row = 1; row < 39; ++row)
        session.form.sourceGrid().setCell(1, row, {});
    session.form.memoryView->setPlainText(QStringLiteral("\n\n\n"));
    board.command("stop S");
    if (!runUntil([&] {
            return session.pictureComplete() &&
                   session.form.memoryView->toPlainText().startsWith(QStringLiteral("00E000"));
        })) {
        state.SkipWithError("the board did not answer the first stop");
        return;
    }

    double total = 0;
    int steps = 0;
    for (auto _ : state) {
        session.syncToTick();
        const QString ipBefore = session.form.ipEdit->text();
        const auto start = Clock::now();
        // TARVIK_BENCH_BREAK=step leaves the click out, to see that a step
        // that never starts fails.
        if (std::getenv("TARVIK_BENCH_BREAK") == nullptr ||
            std::string(std::getenv("TARVIK_BENCH_BREAK")) != "step")
            session.form.stepButton->click();
        // A step under way: the picture is no longer complete.
        if (session.pictureComplete()) {
            state.SkipWithError("the step never started: the picture was complete at the click");
            return;
        }
        const bool complete = runUntil([&] { return session.pictureComplete(); });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!complete || !onlyThePrompt(session.host.messages)) {
            state.SkipWithError("the board did not answer the step");
            return;
        }
        if (session.form.ipEdit->text() == ipBefore) {
            state.SkipWithError("the step ended where it began");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        ++steps;
        if (session.form.sourceGrid().selectedRow() >= 48) {
            // Near the end of the body: back to its start.
            session.form.resetButton->click();
            runUntil([&] { return session.form.stopReasonLabel->text() == "Reset"; });
        }
    }
    const double meanMs = total * 1000 / std::max(steps, 1);
    state.counters["floor_ms"] = physicsFloorMs(kStepBytes);
    state.counters["ratio_to_floor"] = meanMs / physicsFloorMs(kStepBytes);
    state.counters["poller_floor_ms"] = stepPollerFloorMs();
    state.counters["ratio_to_poller_floor"] = meanMs / stepPollerFloorMs();
    if (std::getenv("TARVIK_BENCH_TRACE") != nullptr)
        for (const QString& message : session.host.messages)
            std::fprintf(stderr, "message: %s\n", qPrintable(message));
}

BENCHMARK(BM_StepToStoppedState)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTickHold)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StopToPicture)
    ->ArgName("look")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleAfterLineLost)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdlePollingCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    return bench::runBenchmarks(argc, argv);
}
