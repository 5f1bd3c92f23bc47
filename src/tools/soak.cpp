// tarvik-soak: the debugger as a person runs it, against tarvik-board, for a
// long time. The board is told on its console to stop, reset, split its
// reports, send garbage, leave out its "B" reports (nobreak) and drop the
// line (hangup, after which the debugger connects again) at random times;
// on the debugger's side runs, breaks, steps, Load, area tabs and
// breakpoints come at random times too. Message boxes are counted instead
// of shown. At the end the program is stopped and the board's memory over
// the image compared with the image and the breakpoints the grid shows.
// It reports the resident memory at ten points of the run, the CPU time,
// the messages by text, the ticks and whether the poller ever stood still
// while connected; the exit status is 0 when memory levelled off (under 5 %
// growth over the run's second half, once the caches have filled), nothing
// stood still, the memory matched and nothing crashed.
//
//   tarvik-soak SECONDS [--seed N] [--board PATH]
#include "debugger_window.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"

#include "qt_host.h"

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
#include <map>
#include <random>
#include <string>
#include <vector>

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

// The bytes an Intel HEX file puts into memory (data records, with the
// extended linear address records before them), by address.
std::map<std::uint32_t, std::uint8_t> imageBytes(const QString& path)
{
    std::map<std::uint32_t, std::uint8_t> bytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return bytes;
    std::uint32_t base = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.size() < 11 || line[0] != ':')
            continue;
        const QByteArray record = QByteArray::fromHex(line.mid(1));
        const auto count = static_cast<std::uint8_t>(record[0]);
        const std::uint32_t offset =
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(record[1]) << 8) |
            static_cast<std::uint8_t>(record[2]);
        const auto type = static_cast<std::uint8_t>(record[3]);
        if (type == 0x04 && count == 2)
            base = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(record[4])) << 24) |
                   (static_cast<std::uint32_t>(static_cast<std::uint8_t>(record[5])) << 16);
        else if (type == 0x00 && record.size() >= 4 + count)
            for (int k = 0; k < count; ++k)
                bytes[base + offset + static_cast<std::uint32_t>(k)] =
                    static_cast<std::uint8_t>(record[4 + k]);
    }
    return bytes;
}

// The bytes of the board's "mem" answers in `output`, by address:
// "console: 00E000h: A5 5A ...".
std::map<std::uint32_t, std::uint8_t> consoleMemory(const QByteArray& output)
{
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype at = line.indexOf("console: ");
        const qsizetype colon = line.indexOf("h:", at);
        if (at < 0 || colon < 0)
            continue;
        bool ok = false;
        std::uint32_t address = line.mid(at + 9, colon - at - 9).toUInt(&ok, 16);
        if (!ok)
            continue;
        for (const QByteArray& word : line.mid(colon + 2).simplified().split(' '))
            if (!word.isEmpty())
                bytes[address++] = static_cast<std::uint8_t>(word.toUInt(nullptr, 16));
    }
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    boundPixmapCache();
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
    std::vector<long> samples;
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
        // The resident memory at each tenth of the run.
        if (clock.elapsed() >= static_cast<qint64>(samples.size()) * seconds * 100LL)
            samples.push_back(residentKb());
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
        else if (what < 17)
            console(chance(70) ? "nobreak off" : "nobreak on");
        else if (what == 99)
            console("hangup"); // the window says so once, and the loop connects again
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
    // Whether it levelled off: the growth over the run's second half, once
    // the caches (Qt's pixmaps, the fonts' glyphs) have filled.
    const long residentHalf = samples.size() > 5 ? samples[5] : residentStart;
    const double lateGrowth = residentHalf > 0
                                  ? 100.0 * static_cast<double>(residentEnd - residentHalf) /
                                        static_cast<double>(residentHalf)
                                  : 0;

    // The end: the faults off, connected, the program stopped with its
    // picture read, then the board's memory over the image against the
    // image with the grid's breakpoints in it (the monitor's breakpoint word
    // 109Bh, bytes 9Bh 10h, at each).
    console("nobreak off");
    console("split off");
    for (int tries = 0;
         tries < 5 && form.connectButton->toolTip() == QLatin1String("connect to target");
         ++tries) {
        form.connectButton->click();
        runFor(1000);
    }
    if (form.breakButton->isEnabled())
        form.breakButton->click();
    for (int waited = 0;
         waited < 100 && !(form.stepButton->isEnabled() && form.loadButton->isEnabled()); ++waited)
        runFor(100);
    runFor(3000); // what was asked meanwhile has its answers
    const bool stoppedAtEnd = link.TargetOpen && form.stepButton->isEnabled();
    std::map<std::uint32_t, std::uint8_t> expected =
        imageBytes(QString(demo).replace(QStringLiteral(".mod"), QStringLiteral(".hex")));
    int breakpoints = 0;
    for (int row = 1; row < form.sourceGrid().RowCount(); ++row)
        if (form.sourceGrid().isMarked(row)) {
            ++breakpoints;
            const std::uint32_t address =
                QString::fromStdString(form.sourceGrid().cell(SourceGrid::kAddressColumn, row))
                    .toUInt(nullptr, 16);
            expected[address] = 0x9B;
            expected[address + 1] = 0x10;
        }
    board.readAllStandardOutput();
    if (!expected.empty()) {
        const std::uint32_t first = expected.begin()->first;
        const std::uint32_t last = expected.rbegin()->first;
        for (std::uint32_t at = first; at <= last; at += 256) {
            const std::string command = "mem " + QString::number(at, 16).toStdString() + " " +
                                        std::to_string(std::min<std::uint32_t>(256, last + 1 - at));
            console(command.c_str());
        }
    }
    runFor(1000);
    const std::map<std::uint32_t, std::uint8_t> onBoard =
        consoleMemory(board.readAllStandardOutput());
    int differing = 0;
    for (const auto& [address, byte] : expected) {
        const auto found = onBoard.find(address);
        if (found == onBoard.end() || found->second != byte) {
            if (++differing <= 8)
                std::printf("memory_differs %06X board %s expected %02X\n", address,
                            found == onBoard.end()
                                ? "none"
                                : QString::asprintf("%02X", found->second).toLatin1().constData(),
                            byte);
        }
    }
    const bool memoryMatches = stoppedAtEnd && !expected.empty() && differing == 0;
    std::printf("seconds %d\nseed %u\nactions %ld\nconnects %d\nticks %ld\n", seconds, seed,
                actions, connects, ticks);
    std::printf(
        "resident_kb_after_warm_up %ld\nresident_kb_end %ld\nresident_growth_percent %.2f\n",
        residentStart, residentEnd, growth);
    std::printf("resident_kb_by_tenths");
    for (const long sample : samples)
        std::printf(" %ld", sample);
    std::printf("\nresident_growth_second_half_percent %.2f\n", lateGrowth);
    std::printf("stopped_at_end %s\nbreakpoints_at_end %d\nmemory_bytes_compared "
                "%zu\nmemory_matches %s\n",
                stoppedAtEnd ? "yes" : "no", breakpoints, expected.size(),
                memoryMatches ? "yes" : "no");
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
    return (lateGrowth < 5.0 && !stuck && memoryMatches) ? 0 : 1;
}
