// A whole connect of a 64 KB image: the real window, serial driver and link
// against tarvik-board on a pseudo terminal, in real time. Reports the time
// against its floor, the pauses the download must make: 10 ms after the zero
// byte, 200 ms before the acknowledge and 1 ms after each image line. (A
// pseudo terminal moves bytes at once; on a 38400-baud line the floor also
// holds 10 bits a byte, reported as wire_floor_s.)
#include "main_window.h"
#include "scripted_host.h"
#include "serial_port.h"
#include "target_link.h"
#include "window_state.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

struct Board
{
    pid_t pid = -1;
    std::string device;
};

Board startBoard(const std::string& link)
{
    Board board;
    board.device = link;
    board.pid = ::fork();
    if (board.pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execl(TARVIK_BOARD_PROGRAM, TARVIK_BOARD_PROGRAM, "--link", link.c_str(), "--exit-after",
                "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 200 && ::access(link.c_str(), F_OK) != 0; ++i)
        ::usleep(10'000);
    return board;
}

void BM_Connect64KImage(benchmark::State& state)
{
    QTemporaryDir dir;
    // 64 KB of code at E0000h: an address record, 4096 data records, the end.
    std::vector<std::string> lines = {record(0x04, 0, {0x00, 0x0E})};
    for (unsigned i = 0; i < 4096; ++i) {
        std::vector<std::uint8_t> data(16);
        for (unsigned k = 0; k < 16; ++k)
            data[k] = static_cast<std::uint8_t>(i + k);
        lines.push_back(record(0x00, static_cast<std::uint16_t>(i * 16), data));
    }
    lines.push_back(":00000001FF");
    QFile image(dir.filePath(QStringLiteral("prog.hex")));
    image.open(QIODevice::WriteOnly);
    std::size_t imageBytes = 0;
    for (const std::string& line : lines) {
        image.write(line.data(), static_cast<qint64>(line.size()));
        image.write("\n");
        imageBytes += line.size();
    }
    image.close();
    std::vector<char> stage2(256, 0x11);
    stage2[254] = stage2[255] = static_cast<char>(0xB7);
    QFile loader(dir.filePath(QStringLiteral("stage2.bin")));
    loader.open(QIODevice::WriteOnly);
    loader.write(stage2.data(), static_cast<qint64>(stage2.size()));
    loader.close();

    const Board board = startBoard(dir.filePath(QStringLiteral("line")).toStdString());

    SerialPort serialPort;
    TargetLink link(serialPort);
    WindowState windowState;
    ScriptedHost host;
    TForm1 form(windowState, link, host);
    form.sourceGrid().setCell(2, 0, dir.filePath(QStringLiteral("prog")).toStdString());
    form.ComboBox1->setEditText(QString::fromStdString(board.device));
    form.show();
    QApplication::processEvents();

    double seconds = 0;
    bool complete = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        form.SpeedButton6Click(); // connect
        const auto end = std::chrono::steady_clock::now();
        seconds = std::chrono::duration<double>(end - start).count();
        complete = complete && form.panelText(kConnectionPanel).endsWith(QStringLiteral(", A"));
        state.SetIterationTime(seconds);
        form.SpeedButton6Click(); // disconnect
        ::usleep(50'000);         // the board notices the line closing and resets
    }
    ::kill(board.pid, SIGTERM);
    ::waitpid(board.pid, nullptr, 0);

    const double floor = 0.010 + 0.200 + 0.001 * static_cast<double>(lines.size());
    const double wireBytes = 1 + 32 + static_cast<double>(stage2.size() + imageBytes) + 2;
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["floor_s"] = floor;
    state.counters["ratio_to_floor"] = seconds / floor;
    state.counters["wire_floor_s"] = floor + wireBytes * 10 / 38400;
    state.counters["complete"] = complete ? 1 : 0;
}

BENCHMARK(BM_Connect64KImage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
