// Start to first paint: what main() does from the application icon to the
// window's first paint (the icon, the window with its tool bar pictures,
// show), on the offscreen platform, in three ways side by side:
// - the pictures rendered once (as the debugger starts);
// - the application icon rendered twice, for the application and again for
//   the window, as before the pictures were kept;
// - no pictures at all: the same widget classes without icons, the floor.
// Each start renders from scratch, as in a fresh process. Reported are the
// medians in milliseconds and the ratios to the floor.
#include "app_icons.h"
#include "main_window.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"
#include "window_state.h"

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Start { RenderedOnce, IconTwice, NoPictures };

// Notes the first paint of the widget it watches.
class PaintWatch final : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        painted |= event->type() == QEvent::Paint;
        return false;
    }
};

double startToFirstPaintMs(Start start)
{
    forgetRenderedPictures();
    setBlankPictures(start == Start::NoPictures);
    SerialPort serialPort;
    TargetLink link(serialPort);
    WindowState state;
    ScriptedHost host;
    PaintWatch watch;

    const auto begin = Clock::now();
    QApplication::setWindowIcon(applicationIcon());
    if (start == Start::IconTwice)
        forgetRenderedPictures();
    auto form = std::make_unique<TForm1>(state, link, host);
    form->installEventFilter(&watch);
    form->show();
    while (!watch.painted)
        QApplication::processEvents();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();

    form.reset();
    QApplication::setWindowIcon(QIcon());
    setBlankPictures(false);
    QApplication::processEvents();
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    std::vector<double> once;
    std::vector<double> twice;
    std::vector<double> none;
    for (auto _ : state) {
        // Interleaved, so that a busy moment of the machine meets all three.
        once.push_back(startToFirstPaintMs(Start::RenderedOnce));
        twice.push_back(startToFirstPaintMs(Start::IconTwice));
        none.push_back(startToFirstPaintMs(Start::NoPictures));
    }
    state.counters["first_paint_ms"] = median(once);
    state.counters["first_paint_ms_icon_twice"] = median(twice);
    state.counters["first_paint_ms_no_pictures"] = median(none);
    state.counters["ratio_to_no_pictures"] = median(once) / median(none);
    state.counters["ratio_icon_twice_to_no_pictures"] = median(twice) / median(none);
}

BENCHMARK(BM_StartToFirstPaint)->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // One window first, so that what every start shares (fonts, styles,
    // the platform) is loaded before any is measured.
    startToFirstPaintMs(Start::NoPictures);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
