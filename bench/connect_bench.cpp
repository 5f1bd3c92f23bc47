// A whole connect of a 64 KB image: the real window, serial driver and link
// against tarvik-board on a pseudo terminal, in real time. Reports the time
// against its floor, the pauses the download must make: 10 ms after the zero
// byte, 200 ms before the acknowledge and 1 ms after each image line. (A
// pseudo terminal moves bytes at once; on a 38400-baud line the floor also
// holds 10 bits a byte, reported as wire_floor_s.) Next to the time, the
// share of a core the debugger used meanwhile: with the pause as it is
// (sleeping until the machine's learnt wake-up lateness before the end) and
// with the pause that waited its last 150 us awake; and, for scale, a bare
// loop of as many 1 ms timed sleeps. And the window's share: the connect
// through the window against the same download without one, in one run.
#include "debugger_window.h"
#include "bootstrap_download.h"
#include "debugger_window.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench_run.h"
#include "board_args.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(offset >> 8),
                                       static_cast<std::uint8_t>(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const auto b : bytes)
        sum += b;
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string text = ":";
    char digits[3];
    for (const auto b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The host with the pause the debugger had before it learnt the machine's
// lateness: sleep until 150 us before the end, wait the rest awake.
class FixedMarginHost final : public Host
{
public:
    void Sleep(int ms) override
    {
        if (ms <= 0)
            return;
        const std::int64_t endNs = monotonicNs() + ms * 1'000'000LL;
        const std::int64_t wakeNs = endNs - 150'000;
        const timespec wake{static_cast<time_t>(wakeNs / 1'000'000'000LL),
                            static_cast<long>(wakeNs % 1'000'000'000LL)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
        while (monotonicNs() < endNs) {
        }
    }
    bool RepaintPending() override { return m_host.RepaintPending(); }
    void ShowMessage(const QString& text) override { m_host.ShowMessage(text); }
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent) override
    {
        return m_host.ExecuteOpenDialog(dialog, parent);
    }
    void Terminate() override { m_host.Terminate(); }
    bool Ending() const override { return m_host.Ending(); }
    std::unique_ptr<PollTimer> CreateTimer() override { return m_host.CreateTimer(); }
    const QStringList& messages() const { return m_host.messages; }

private:
    ScriptedHost m_host;
};

// What a connect says to the person when it goes well: the reset prompt,
// once for each connect, and nothing else.
bool onlyThePrompt(const QStringList& messages)
{
    return std::all_of(messages.begin(), messages.end(), [](const QString& text) {
        return text == QStringLiteral("Reset Target to activate the bootstraploader!");
    });
}

// Whether the monitor answers a PSW request on the line: the image was
// taken whole and the program stands at its start.
bool monitorAnswers(TargetLink& link)
{
    const std::uint8_t psw = 'P';
    link.TxBuf.assign(std::span(&psw, 1));
    return link.SendBytes(1) == 1 && link.ReceiveBytes(4) == 4 && link.RxBuf[1] == 'P';
}

struct Board
{
    pid_t pid = -1;
    std::string device;
};

Board startBoard(const std::string& link)
{
    Board board;
    board.device = link;
    const bench::BoardArguments arguments(TARVIK_BOARD_PROGRAM,
                                          {"--link", link, "--exit-after", "600"});
    board.pid = ::fork();
    if (board.pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execv(TARVIK_BOARD_PROGRAM, arguments.argv());
        ::_exit(127);
    }
    for (int i = 0; i < 200 && ::access(link.c_str(), F_OK) != 0; ++i)
        ::usleep(10'000);
    return board;
}

// The 64 KB image and a 256-byte stage 2 in `dir`, as prog.hex and
// stage2.bin.
struct ImageFiles
{
    std::vector<std::string> lines;
    std::size_t imageBytes = 0;
    std::vector<char> stage2;
};

ImageFiles writeImageFiles(const QTemporaryDir& dir)
{
    ImageFiles files;
    // 64 KB of code at E0000h: an address record, 4096 data records, the end.
    files.lines = {record(0x04, 0, {0x00, 0x0E})};
    for (unsigned i = 0; i < 4096; ++i) {
        std::vector<std::uint8_t> data(16);
        for (unsigned k = 0; k < 16; ++k)
            data[k] = static_cast<std::uint8_t>(i + k);
        files.lines.push_back(record(0x00, static_cast<std::uint16_t>(i * 16), data));
    }
    // TARVIK_BENCH_BREAK=checksum: one record the board refuses, so that it
    // goes silent, to see that the connect benchmarks fail.
    if (const char* what = std::getenv("TARVIK_BENCH_BREAK");
        what != nullptr && std::string(what) == "checksum") {
        std::string& broken = files.lines[2048];
        broken.back() = broken.back() == '0' ? '1' : '0';
    }
    files.lines.push_back(":00000001FF");
    QFile image(dir.filePath(QStringLiteral("prog.hex")));
    image.open(QIODevice::WriteOnly);
    for (const std::string& line : files.lines) {
        image.write(line.data(), static_cast<qint64>(line.size()));
        image.write("\n");
        files.imageBytes += line.size();
    }
    image.close();
    files.stage2.assign(256, 0x11);
    files.stage2[254] = files.stage2[255] = static_cast<char>(0xB7);
    QFile loader(dir.filePath(QStringLiteral("stage2.bin")));
    loader.open(QIODevice::WriteOnly);
    loader.write(files.stage2.data(), static_cast<qint64>(files.stage2.size()));
    loader.close();
    return files;
}

// Arg 1: the pause as it is; 0: the pause with a fixed 150 us awake.
void BM_Connect64KImage(benchmark::State& state)
{
    const bool learntPause = state.range(0) != 0;
    QTemporaryDir dir;
    const ImageFiles files = writeImageFiles(dir);
    const std::vector<std::string>& lines = files.lines;
    const std::size_t imageBytes = files.imageBytes;
    const std::vector<char>& stage2 = files.stage2;

    const Board board = startBoard(dir.filePath(QStringLiteral("line")).toStdString());

    SerialPort serialPort;
    TargetLink link(serialPort);
    ScriptedHost scriptedHost;
    FixedMarginHost fixedMarginHost;
    Host& host = learntPause ? static_cast<Host&>(scriptedHost) : fixedMarginHost;
    DebuggerWindow form(link, host);
    form.sourceGrid().setCell(2, 0, dir.filePath(QStringLiteral("prog")).toStdString());
    form.portBox->setEditText(QString::fromStdString(board.device));
    form.show();
    QApplication::processEvents();

    double seconds = 0;
    double totalSeconds = 0;
    double totalCpu = 0;
    bool complete = true;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        form.toggleConnection(); // connect
        const auto end = std::chrono::steady_clock::now();
        totalCpu += cpuSeconds() - cpuBefore;
        seconds = std::chrono::duration<double>(end - start).count();
        totalSeconds += seconds;
        // Connected, the monitor answering, and nothing said to the person.
        complete = complete && form.panelText(kConnectionPanel).endsWith(QStringLiteral(", A")) &&
                   link.TargetOpen && onlyThePrompt(scriptedHost.messages) &&
                   onlyThePrompt(fixedMarginHost.messages()) && monitorAnswers(link);
        state.SetIterationTime(seconds);
        form.toggleConnection(); // disconnect
        ::usleep(50'000);         // the board notices the line closing and resets
        if (!complete)
            break;
    }
    ::kill(board.pid, SIGTERM);
    ::waitpid(board.pid, nullptr, 0);
    if (!complete) {
        state.SkipWithError("the connect did not complete");
        return;
    }

    // The pauses the download must make, and the bytes the board sends,
    // which it times at 38400 baud (the identification byte and the
    // acknowledge): a pseudo terminal gives the PC's bytes no wire time.
    const double pauses = 0.010 + 0.200 + 0.001 * static_cast<double>(lines.size());
    const double floor = pauses + 2.0 / 3840;
    const double wireBytes = 1 + 32 + static_cast<double>(stage2.size() + imageBytes) + 2;
    const double mean = totalSeconds / static_cast<double>(state.iterations());
    if (mean < pauses) {
        state.SkipWithError("the connect took less than its pauses: they were not made");
        return;
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["floor_s"] = floor;
    state.counters["ratio_to_floor"] = mean / floor;
    state.counters["cpu_percent"] = totalCpu * 100 / totalSeconds;
    // On a real line at 38400 baud, every byte both ways as well.
    state.counters["wire_floor_s"] = pauses + wireBytes / 3840;
}

BENCHMARK(BM_Connect64KImage)
    ->ArgName("learnt_pause")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same download without a window: the link sends what the connect
// sends, with the same pauses, and nothing is shown. "cpu_percent".
double downloadWithoutWindow(const std::string& device, const ImageFiles& files, Host& host,
                             bool& complete)
{
    SerialPort serialPort;
    TargetLink link(serialPort);
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    complete = link.OpenTarget(device);
    const auto send = [&](std::span<const std::uint8_t> bytes) {
        link.TxBuf.assign(bytes);
        return link.SendBytes(link.TxBuf.length()) == link.TxBuf.length();
    };
    const std::uint8_t zero = 0;
    complete = complete && send(std::span(&zero, 1));
    host.Sleep(10);
    complete = complete && link.ReceiveBytes(1) == 1 && link.RxBuf[1] == 0xD5;
    link.TxBuf = link.LoaderImage;
    complete = complete && link.SendBytes(32) == 32;
    const std::vector<std::uint8_t> stage2(files.stage2.begin(), files.stage2.end());
    for (const std::span<const std::uint8_t> block : loaderBlocks(stage2))
        complete = complete && send(block);
    host.Sleep(200);
    complete = complete && link.ReceiveBytes(1) == 1;
    for (const std::string& line : files.lines) {
        complete = complete &&
                   send(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        host.Sleep(1);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    complete = complete && monitorAnswers(link);
    link.CloseTarget();
    return cpu * 100 / seconds;
}

// The window's share of a download: in each iteration the connect through
// the window (shown on the offscreen platform, its progress bar and all)
// and the same download without it, each as a share of a core; the
// difference is "window_points" (goal: under 1).
void BM_WindowShareOfDownload(benchmark::State& state)
{
    QTemporaryDir dir;
    const ImageFiles files = writeImageFiles(dir);
    const Board board = startBoard(dir.filePath(QStringLiteral("line")).toStdString());

    SerialPort serialPort;
    TargetLink link(serialPort);
    ScriptedHost host;
    DebuggerWindow form(link, host);
    form.sourceGrid().setCell(2, 0, dir.filePath(QStringLiteral("prog")).toStdString());
    form.portBox->setEditText(QString::fromStdString(board.device));
    form.show();
    QApplication::processEvents();

    double withWindow = 0;
    double withoutWindow = 0;
    bool complete = true;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        form.toggleConnection(); // connect
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        withWindow += (cpuSeconds() - cpuBefore) * 100 / seconds;
        complete = complete && form.panelText(kConnectionPanel).endsWith(QStringLiteral(", A")) &&
                   onlyThePrompt(host.messages) && monitorAnswers(link);
        form.toggleConnection(); // disconnect
        ::usleep(50'000);         // the board notices the line closing and resets

        bool sent = false;
        withoutWindow += downloadWithoutWindow(board.device, files, host, sent);
        complete = complete && sent;
        ::usleep(50'000);
    }
    ::kill(board.pid, SIGTERM);
    ::waitpid(board.pid, nullptr, 0);
    if (!complete) {
        state.SkipWithError("a download was not answered");
        return;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["cpu_percent_window"] = withWindow / runs;
    state.counters["cpu_percent_no_window"] = withoutWindow / runs;
    state.counters["window_points"] = (withWindow - withoutWindow) / runs;
}

BENCHMARK(BM_WindowShareOfDownload)->Iterations(3)->Unit(benchmark::kMillisecond);

// For scale: the CPU a bare loop of 1 ms timed sleeps takes on this
// machine, as many as the download above pauses, and their time against
// the time asked for.
void BM_BareSleepLoop(benchmark::State& state)
{
    constexpr int kSleeps = 4098;
    double cpu = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSleeps; ++i) {
            const timespec span{0, 1'000'000};
            ::clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpuSeconds() - cpuBefore;
        seconds += took;
        state.SetIterationTime(took);
    }
    state.counters["cpu_percent"] = cpu * 100 / seconds;
    state.counters["ratio_to_asked"] =
        seconds / static_cast<double>(state.iterations()) / (kSleeps * 0.001);
}

BENCHMARK(BM_BareSleepLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The download's pauses alone, as many as above, through the host: arg 1
// the learnt pause, 0 the fixed 150 us awake.
void BM_PauseLoop(benchmark::State& state)
{
    constexpr int kPauses = 4098;
    ScriptedHost learnt;
    FixedMarginHost fixed;
    Host& host = state.range(0) != 0 ? static_cast<Host&>(learnt) : fixed;
    double cpu = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPauses; ++i)
            host.Sleep(1);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpuSeconds() - cpuBefore;
        seconds += took;
        state.SetIterationTime(took);
    }
    state.counters["cpu_percent"] = cpu * 100 / seconds;
    state.counters["ratio_to_asked"] =
        seconds / static_cast<double>(state.iterations()) / (kPauses * 0.001);
}

BENCHMARK(BM_PauseLoop)
    ->ArgName("learnt_pause")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // As the debugger's host sets it, for every pause measured here.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    benchmark::Initialize(&argc, argv);
    return bench::runBenchmarks(argc, argv);
}
