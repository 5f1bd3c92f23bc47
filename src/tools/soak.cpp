// tarvik-soak: the debugger as a person runs it, against tarvik-board, for a
// long time. The board is told on its console to stop, reset, split its
// reports and send garbage at random times; on the debugger's side runs,
// breaks, steps, Load, area tabs and breakpoints come at random times too.
// Message boxes are counted instead of shown. At the end it reports the
// resident memory after the warm-up and at the end, the CPU time, the
// messages by text, the ticks and whether the poller ever stood still while
// connected; the exit status is 0 when memory stayed flat (under 5 %
// growth), nothing stood still and nothing crashed.
//
//   tarvik-soak SECONDS [--seed N] [--board PATH]
#include "debugger_window.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: tarvik-soak SECONDS [--seed N] [--board PATH]\n");
        return 2;
    }
    const int seconds = arguments.takeFirst().toInt();
    unsigned seed = 1;
    QString boardProgram = QStringLiteral(TARVIK_BOARD_PROGRAM);
    while (arguments.size() >= 2) {
        const QString option = arguments.takeFirst();
        const QString value = arguments.takeFirst();
        if (option == QLatin1String("--seed"))
            seed = value.toUInt();
        else if (option == QLatin1String("--board"))
            boardProgram = value;
    }
    const QString demo = QStringLiteral(TARVIK_SOURCE_DIR_DEFAULT "/examples/demo/demo.mod");
    const QString line = QDir::temp().filePath(QStringLiteral("tarvik-soak-%1").arg(::getpid()));

    QProcess board;
    board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    board.start(boardProgram, {QStringLiteral("--link"), line, QStringLiteral("--exit-after"),
                               QString::number(seconds + 120)});
    if (!board.waitForStarted(10'000))
        return 3;
    for (int i = 0; i < 500 && !QFile::exists(line); ++i)
        runFor(10);
    auto console = [&board](const char* command) {
        board.write(command);
        board.write("\n");
    };

    SerialPort serialPort;
    TargetLink link(serialPort);
    ScriptedHost host;
    DebuggerWindow form(link, host);
    QMap<QString, int> messages;
    host.onMessage = [&](const QString& text) {
        ++messages[text.startsWith(QLatin1String("Got: ")) ? QStringLiteral("Got: ...") : text];
        if (text == QStringLiteral("Reset Target to activate the bootstraploader!")) {
            console("reset-board");
            runFor(100);
        }
    };
    host.dialogAnswers.push_back(demo);
    form.openModule();
    form.portBox->setEditText(line);
    form.show();

    long ticks = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestQuietMs = 0;
    const auto wrapTimer = [&] {
        const std::function<void()> tick = form.pollTimer->onTimer;
        form.pollTimer->onTimer = [&, tick] {
            ++ticks;
            sinceTick.restart();
            tick();
        };
    };
    wrapTimer();

    std::mt19937 random(seed);
    auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    int connects = 0;
    long actions = 0;
    long residentStart = 0;
    double cpuStart = 0;
    QElapsedTimer clock;
    clock.start();
    const qint64 warmUpMs = std::min<qint64>(60'000, seconds * 100LL);

    while (clock.elapsed() < seconds * 1000LL) {
        if (form.connectButton->toolTip() == QLatin1String("connect to target")) {
            form.connectButton->click();
            ++connects;
            sinceTick.restart();
        }
        if (residentStart == 0 && clock.elapsed() > warmUpMs) {
            residentStart = residentKb();
            cpuStart = cpuSeconds();
        }
        // One thing at a time, as a person (or the board) would do it.
        const int what = std::uniform_int_distribution<int>(0, 99)(random);
        if (what < 8)
            console(chance(50) ? "stop S" : (chance(50) ? "stop I" : "stop A"));
        else if (what < 11)
            console("reset");
        else if (what < 13)
            console(chance(50) ? "garbage" : "unknown");
        else if (what < 15)
            console(chance(70) ? "split off" : "split on");
        else if (what < 30 && form.runButton->isEnabled())
            form.runButton->click();
        else if (what < 42 && form.breakButton->isEnabled())
            form.breakButton->click();
        else if (what < 60 && form.stepButton->isEnabled())
            form.stepButton->click();
        else if (what < 66 && form.loadButton->isEnabled())
            form.loadButton->click();
        else if (what < 72)
            form.memoryAreaTabs->setCurrentIndex(std::uniform_int_distribution<int>(0, 3)(random));
        else if (what < 82 && form.sourceView->isEnabled()) {
            form.sourceGrid().selectRow(std::uniform_int_distribution<int>(20, 50)(random));
            form.toggleBreakpoint();
        } else if (what < 84 && form.resetButton->isEnabled())
            form.resetButton->click();
        ++actions;
        runFor(std::uniform_int_distribution<int>(50, 1500)(random));
        if (link.TargetOpen)
            longestQuietMs = std::max(longestQuietMs, sinceTick.elapsed());
    }

    const long residentEnd = residentKb();
    const double cpuEnd = cpuSeconds();
    const double growth = residentStart > 0
                              ? 100.0 * static_cast<double>(residentEnd - residentStart) /
                                    static_cast<double>(residentStart)
                              : 0;
    std::printf("seconds %d\nseed %u\nactions %ld\nconnects %d\nticks %ld\n", seconds, seed,
                actions, connects, ticks);
    std::printf(
        "resident_kb_after_warm_up %ld\nresident_kb_end %ld\nresident_growth_percent %.2f\n",
        residentStart, residentEnd, growth);
    std::printf("cpu_seconds_after_warm_up %.2f\ncpu_percent %.2f\n", cpuEnd - cpuStart,
                100.0 * (cpuEnd - cpuStart) /
                    std::max(1.0, static_cast<double>(clock.elapsed() - warmUpMs) / 1000.0));
    std::printf("longest_quiet_poller_ms %lld\n", static_cast<long long>(longestQuietMs));
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
        std::printf("message \"%s\" %d\n", qPrintable(it.key()), it.value());

    console("quit");
    board.waitForFinished(5000);
    // The poller never stands still for long while connected (no step or
    // reading holds it up): a gap of 5 s is a poller that stopped.
    const bool stuck = longestQuietMs > 5000;
    std::printf("stuck %s\n", stuck ? "yes" : "no");
    return (growth < 5.0 && !stuck) ? 0 : 1;
}
