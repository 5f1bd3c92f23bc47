// Start to first paint: from starting a process to the window's first
// paint, doing what main() does (the application, its icon, the window with
// its tool bar pictures, show) on the offscreen platform, in three ways side
// by side:
// - the pictures as the debugger makes them: each size rendered once, when
//   it is first shown;
// - every size of every picture rendered at once, the application icon
//   twice (for the application and again for the window), as before;
// - no pictures at all: the same widget classes without icons, the floor.
// Each start is a process of its own (this program, run again); reported
// are the medians in milliseconds and the ratios to the floor, and the same
// for the part from the application icon on, measured in this process.
#include "app_icons.h"
#include "debugger_window.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

enum class Start { OnDemand, Eager, NoPictures };

// Renders every size an icon offers now.
void renderAllSizes(const QIcon& icon)
{
    for (const QSize& size : icon.availableSizes())
        benchmark::DoNotOptimize(icon.pixmap(size).cacheKey());
}

// Notes the first paint of the window or of any widget in it (the scroll
// area covers most of the window, which may never paint itself), and ends
// the event loop that waits for it.
class PaintWatch final : public QObject
{
public:
    explicit PaintWatch(const QWidget& window) : m_window(window) {}
    bool painted = false;
    QEventLoop* waiting = nullptr;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        const auto* widget = static_cast<const QWidget*>(object);
        if (widget == &m_window || m_window.isAncestorOf(widget)) {
            painted = true;
            if (waiting != nullptr)
                waiting->quit();
        }
        return false;
    }

private:
    const QWidget& m_window;
};

// Longest wait for a first paint before the start counts as failed.
constexpr int kPaintTimeoutMs = 10'000;

std::int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// When the latest start below painted first, on the monotonic clock.
std::int64_t g_paintedAtNs = 0;

double startToFirstPaintMs(Start start)
{
    forgetRenderedPictures();
    setBlankPictures(start == Start::NoPictures);
    SerialPort serialPort;
    TargetLink link(serialPort);
    ScriptedHost host;

    const auto begin = Clock::now();
    QApplication::setWindowIcon(applicationIcon());
    if (start == Start::Eager) {
        renderAllSizes(QApplication::windowIcon());
        forgetRenderedPictures();
    }
    auto form = std::make_unique<DebuggerWindow>(link, host);
    if (start == Start::Eager) {
        renderAllSizes(form->windowIcon());
        for (const QToolButton* button : form->findChildren<QToolButton*>())
            renderAllSizes(button->icon());
    }
    PaintWatch watch(*form);
    QApplication::instance()->installEventFilter(&watch);
    form->show();
    QApplication::processEvents();
    if (!watch.painted) {
        QEventLoop loop;
        watch.waiting = &loop;
        QTimer::singleShot(kPaintTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        watch.waiting = nullptr;
    }
    QApplication::instance()->removeEventFilter(&watch);
    g_paintedAtNs = monotonicNs();
    // A window that never painted: no time to report.
    const double ms = watch.painted
                          ? std::chrono::duration<double, std::milli>(Clock::now() - begin).count()
                          : -1;

    form.reset();
    QApplication::setWindowIcon(QIcon());
    setBlankPictures(false);
    QApplication::processEvents();
    return ms;
}

// Runs this program again to start the window the way `start` says; the
// milliseconds from before the process was made to its first paint.
double processStartToFirstPaintMs(Start start)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 0;
    const std::string mode = std::to_string(static_cast<int>(start));
    const std::string startNs = std::to_string(monotonicNs());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::execl("/proc/self/exe", "window_start_bench", "--start", mode.c_str(), startNs.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char text[64] = {};
    std::size_t have = 0;
    for (ssize_t got = 0; have + 1 < sizeof text &&
                          (got = ::read(pipeEnds[0], text + have, sizeof text - 1 - have)) > 0;)
        have += static_cast<std::size_t>(got);
    ::close(pipeEnds[0]);
    ::waitpid(pid, nullptr, 0);
    return have == 0 ? -1 : std::atof(text);
}

// True when every start painted (none reported a time below 0).
bool allPainted(const std::vector<std::vector<double>>& series)
{
    for (const auto& values : series)
        for (const double ms : values)
            if (ms < 0)
                return false;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    std::vector<double> once;
    std::vector<double> eager;
    std::vector<double> none;
    for (auto _ : state) {
        // Interleaved, so that a busy moment of the machine meets all three.
        once.push_back(processStartToFirstPaintMs(Start::OnDemand));
        eager.push_back(processStartToFirstPaintMs(Start::Eager));
        none.push_back(processStartToFirstPaintMs(Start::NoPictures));
    }
    if (!allPainted({once, eager, none})) {
        state.SkipWithError("a window did not paint within 10 s");
        return;
    }
    state.counters["first_paint_ms"] = median(once);
    state.counters["first_paint_ms_eager"] = median(eager);
    state.counters["first_paint_ms_no_pictures"] = median(none);
    state.counters["ratio_to_no_pictures"] = median(once) / median(none);
    state.counters["ratio_eager_to_no_pictures"] = median(eager) / median(none);
}

BENCHMARK(BM_StartToFirstPaint)->Iterations(31)->Unit(benchmark::kMillisecond);

// The part from the application icon to the first paint, in this process
// (fonts and styles already loaded by an earlier window).
void BM_IconToFirstPaint(benchmark::State& state)
{
    std::vector<double> once;
    std::vector<double> eager;
    std::vector<double> none;
    for (auto _ : state) {
        once.push_back(startToFirstPaintMs(Start::OnDemand));
        eager.push_back(startToFirstPaintMs(Start::Eager));
        none.push_back(startToFirstPaintMs(Start::NoPictures));
    }
    if (!allPainted({once, eager, none})) {
        state.SkipWithError("a window did not paint within 10 s");
        return;
    }
    state.counters["first_paint_ms"] = median(once);
    state.counters["first_paint_ms_eager"] = median(eager);
    state.counters["first_paint_ms_no_pictures"] = median(none);
    state.counters["ratio_to_no_pictures"] = median(once) / median(none);
    state.counters["ratio_eager_to_no_pictures"] = median(eager) / median(none);
}

BENCHMARK(BM_IconToFirstPaint)->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--start") == 0) {
        // One start, as a process of its own: print the milliseconds since
        // the given moment at the first paint.
        const std::int64_t startNs = std::atoll(argv[3]);
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        const double ms = startToFirstPaintMs(static_cast<Start>(std::atoi(argv[2])));
        std::printf("%f\n", ms < 0 ? -1.0 : static_cast<double>(g_paintedAtNs - startNs) / 1e6);
        std::fflush(stdout);
        std::_Exit(0);
    }
    QApplication application(argc, argv);
    // One window first, so that what every start shares (fonts, styles,
    // the platform) is loaded before any is measured.
    startToFirstPaintMs(Start::NoPictures);
    benchmark::Initialize(&argc, argv);
    return bench::runBenchmarks(argc, argv);
}
