// A step with the data panels shown, in real time: the real window, serial
// driver and link against tarvik-board on a pseudo terminal (which times
// its replies at 38400 baud), with the demo module. Watches of Counter and
// Pattern, a 256-byte memory window and the call stack are open; each F10
// is timed from the click to its whole picture (the session idle, every
// panel drawn from the stop's readings) against the floor of what it moves:
// the line's byte time of every byte sent and received for the step, plus
// the one prescribed 50 ms pause before the memory request. The goal is
// within 1.5 times that floor; the benchmark fails when a step's picture
// is not whole (a watch unread, no frame, the memory window not read) or
// the ratio is above it.
#include "bench_run.h"
#include "call_stack_panel.h"
#include "data_panels.h"
#include "debugger_window.h"
#include "forwarding_com_driver.h"
#include "memory_panel.h"
#include "scripted_host.h"
#include "served_board.h"
#include "serial_port.h"
#include "target_link.h"
#include "watches_panel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::ServedBoard;
using bench::runUntil;
using bench::sourcePath;
using Clock = std::chrono::steady_clock;

constexpr double kByteSeconds = 10.0 / 38400; // a start bit, 8 data bits, a stop bit
constexpr double kPauseMs = 50;
constexpr double kGoal = 1.5;

// The serial driver, counting the bytes that go out and come in.
class CountingDriver final : public ForwardingComDriver
{
public:
    using ForwardingComDriver::ForwardingComDriver;
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override
    {
        const std::int32_t written = ForwardingComDriver::ComWrite(bytes);
        if (written > 0) {
            bytesMoved += static_cast<std::uint64_t>(written);
            if (bytes.size() == 5 && bytes[0] == 'V' && bytes[1] == 'M')
                ++memoryDumps;
        }
        return written;
    }
    std::int32_t ComRead(std::uint32_t n) override
    {
        const std::int32_t read = ForwardingComDriver::ComRead(n);
        if (read > 0)
            bytesMoved += static_cast<std::uint64_t>(read);
        return read;
    }

    std::uint64_t bytesMoved = 0;
    std::uint64_t memoryDumps = 0;
};

void BM_StepWithDataPanels(benchmark::State& state)
{
    const std::string link = "/tmp/tarvik-bench-" + std::to_string(::getpid()) + "-panels";
    ServedBoard board(link);
    SerialPort serialPort;
    CountingDriver counting(serialPort);
    TargetLink targetLink(counting);
    ScriptedHost host;
    DebuggerWindow form(targetLink, host);
    host.onMessage = [&](const QString& text) {
        if (text == QStringLiteral("Reset Target to activate the bootstraploader!")) {
            board.command("reset-board");
            ::usleep(100'000);
        }
    };
    host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
    form.openModule();
    form.portBox->setEditText(QString::fromStdString(link));
    form.show();
    form.toggleConnection();
    if (!form.panelText(kConnectionPanel).endsWith(QStringLiteral(", A"))) {
        state.SkipWithError("connect failed");
        return;
    }
    host.messages.clear();
    DataPanels& panels = form.dataPanels();
    // TARVIK_BENCH_BREAK=panels leaves the memory window closed, to see that
    // a step whose panels' dumps were not read fails.
    const char* broken = std::getenv("TARVIK_BENCH_BREAK");
    panels.watches().toggleViewAction()->trigger();
    if (broken == nullptr || std::string(broken) != "panels")
        panels.memory().toggleViewAction()->trigger();
    panels.callStack().toggleViewAction()->trigger();
    const auto settled = [&] {
        return form.session().state() == SessionState::Stopped &&
               !form.session().sequenceUnderWay() && !form.session().stepping();
    };
    // The panels opened are read at once; the board's stop comes after.
    runUntil([&] { return !form.session().sequenceUnderWay(); });
    board.command("stop S");
    if (!runUntil(settled)) {
        std::fprintf(stderr, "state %d under way %d stepping %d ip %s\n",
                     static_cast<int>(form.session().state()), form.session().sequenceUnderWay(),
                     form.session().stepping(), qPrintable(form.ipEdit->text()));
        for (const QString& m : host.messages)
            std::fprintf(stderr, "message %s\n", qPrintable(m));
        state.SkipWithError("the first stop did not come");
        return;
    }
    QTreeWidget& watches = *panels.watches().view();
    QTableWidget& memory = *panels.memory().table();
    const auto whole = [&] {
        const auto counter = watches.findItems(QStringLiteral("Counter"), Qt::MatchExactly);
        const auto pattern = watches.findItems(QStringLiteral("Pattern"), Qt::MatchExactly);
        return settled() && !counter.isEmpty() && !pattern.isEmpty() &&
               counter.front()->text(WatchesPanel::kValue) != QStringLiteral("?") &&
               pattern.front()->text(WatchesPanel::kValue) != QStringLiteral("?") &&
               !panels.callStack().callStack().frames.empty() &&
               !memory.item(15, 15)->text().contains(QLatin1Char('?')) &&
               !memory.item(15, 15)->text().isEmpty();
    };

    double totalSeconds = 0;
    double floorSeconds = 0;
    double worst = 0;
    std::uint64_t dumps = 0;
    int steps = 0;
    for (auto _ : state) {
        // Each step starts on the loop's first line, so that F10 steps
        // over a call every time.
        const std::uint64_t bytesBefore = counting.bytesMoved;
        const std::uint64_t dumpsBefore = counting.memoryDumps;
        const auto start = Clock::now();
        form.stepButton->click();
        // Once the session is idle the panels have drawn what it read.
        const bool done = runUntil(settled) && runUntil(whole, 1000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!done) {
            state.SkipWithError("a step's picture was not whole");
            return;
        }
        const double floor =
            static_cast<double>(counting.bytesMoved - bytesBefore) * kByteSeconds + kPauseMs / 1000;
        // The stop's memory, the CPU registers, the stack and the window's
        // eight dumps (the watches' shared with its first) at the least.
        if (counting.memoryDumps - dumpsBefore < 11) {
            state.SkipWithError("the panels' dumps were not read");
            return;
        }
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        floorSeconds += floor;
        worst = std::max(worst, seconds / floor);
        dumps += counting.memoryDumps - dumpsBefore;
        ++steps;
    }
    const double ratio = totalSeconds / floorSeconds;
    state.counters["floor_ms"] = floorSeconds * 1000 / std::max(steps, 1);
    state.counters["ratio_to_floor"] = ratio;
    state.counters["ratio_worst_step"] = worst;
    state.counters["dumps_per_step"] = static_cast<double>(dumps) / std::max(steps, 1);
    state.counters["messages"] = static_cast<double>(host.messages.size());
    if (ratio > kGoal)
        state.SkipWithError("a step's picture took more than 1.5 times its floor");
    if (!host.messages.isEmpty())
        state.SkipWithError(("a message came: " + host.messages.front().toStdString()).c_str());
    form.toggleConnection();
}

BENCHMARK(BM_StepWithDataPanels)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    return bench::runBenchmarks(argc, argv);
}
