// How fast a big module opens: reading its files line by line, scanning the
// listing, the whole Open click through the window (shown on the offscreen
// platform, so the view's own work counts) against a raw read of both
// files' bytes, again in the same window and first in a fresh one, the
// memory the open adds against the source's size (next to
// the same lines kept as strings per row), and ShowLineClick on the full grid.
// Beside them two floors, each against the same raw read: the least reading
// any first open does (BM_FirstOpenFloor), and a bare Qt table view given as
// many rows in a fresh window (BM_FirstViewOfRows).
#include "big_blocks.h"
#include "hex_text.h"
#include "host.h"
#include "listing_scan.h"
#include "debugger_window.h"
#include "serial_port.h"
#include "source_grid.h"
#include "target_link.h"
#include "text_line_reader.h"
#include "text_lines.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A bare table view over `model`, rows of 20 pixels, at the debugger's
// window size, shown and painted once.
void showBareView(QTableView& view, QAbstractItemModel& model)
{
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(20);
    view.setModel(&model);
    view.resize(886, 572);
    view.show();
    QApplication::processEvents();
}

namespace fs = std::filesystem;

constexpr int kModuleLines = 100000;

// A module of kModuleLines lines and its listing: a header, the start label,
// two instructions per source line of code (the first one carrying the line
// number), a start-address line, and a symbol table after the title.
struct BigModule
{
    int lines;
    fs::path dir;
    std::string sourceFile;
    std::string listingFile;
    std::string lastAddress;
    int lastCodeLine = 0;

    explicit BigModule(int lineCount = kModuleLines) : lines(lineCount)
    {
        std::string pattern = (fs::temp_directory_path() / "module_open_bench_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = pattern;
        sourceFile = (dir / "big.mod").string();
        listingFile = (dir / "big.lst").string();

        std::ofstream source(sourceFile, std::ios::binary);
        std::ofstream listing(listingFile, std::ios::binary);
        listing << "C16x Modula-2 Compiler V1.3     Listing  BIG.MOD     Seite   1\n\n"
                << "                      ;@ #MainStart: main\n";
        char text[128];
        unsigned address = 0x10000;
        for (int n = 1; n <= lines; ++n) {
            if (n % 4 == 0) {
                source << "  (* Kommentar zur Zeile " << n << ": Z\xC3\xA4hler *)\n";
                continue;
            }
            source << "  count := count + " << n << ";\n";
            if (n == 2)
                listing << "   \\" << hex5(address) << " : main:\n";
            std::snprintf(text, sizeof text, "   \\%s : F2F200E8   MOV  R2,0E800h         ;@ %d\n",
                          hex5(address).c_str(), n);
            listing << text;
            lastAddress = hex5(address);
            lastCodeLine = n;
            address += 4;
            std::snprintf(text, sizeof text, "   \\%s : 0821       ADD  R2,#1\n",
                          hex5(address).c_str());
            listing << text;
            address += 2;
        }
        listing << "\nSymboltabelle\n\n";
        for (int n = 0; n < 1000; ++n)
            listing << "   \\0E800 : count                 ;@ " << n << "\n";
        // TARVIK_BENCH_BREAK=listing: a listing with nothing but its title,
        // to see that the opens fail without the addresses.
        if (const char* what = std::getenv("TARVIK_BENCH_BREAK");
            what != nullptr && std::string(what) == "listing") {
            listing.close();
            std::ofstream(listingFile, std::ios::binary | std::ios::trunc)
                << "C16x Modula-2 Compiler V1.3     Listing  BIG.MOD     Seite   1\n";
        }
    }

    ~BigModule()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static std::string hex5(unsigned value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%05X", value & 0xFFFFFu);
        return text;
    }
};

BigModule& bigModule()
{
    static BigModule module;
    return module;
}

// Whether the grid holds the module: all its lines, and the last line of
// code with its address from the listing.
bool holdsModule(const SourceGrid& grid, const BigModule& module)
{
    return grid.RowCount() >= module.lines + 1 &&
           grid.cell(SourceGrid::kAddressColumn, module.lastCodeLine) == module.lastAddress;
}

// A module of `lines` lines, made at its first use.
const BigModule& moduleOf(int lines)
{
    static std::map<int, std::unique_ptr<BigModule>> modules;
    std::unique_ptr<BigModule>& module = modules[lines];
    if (!module)
        module = std::make_unique<BigModule>(lines);
    return *module;
}

std::int64_t countLines(const std::string& path)
{
    TextLineReader reader(path);
    std::string line;
    std::int64_t count = 0;
    while (reader.readLine(line)) {
        benchmark::DoNotOptimize(line.data());
        ++count;
    }
    return count;
}

// The floor: reading both files line by line and doing nothing with them.
void BM_ReadLines(benchmark::State& state)
{
    const BigModule& module = bigModule();
    std::int64_t lines = 0;
    for (auto _ : state) {
        const std::int64_t read = countLines(module.sourceFile) + countLines(module.listingFile);
        if (read < module.lines) {
            state.SkipWithError("the files were not read");
            return;
        }
        lines += read;
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

// The listing scan alone, over lines already in memory.
void BM_ScanListing(benchmark::State& state)
{
    std::vector<std::string> lines;
    {
        TextLineReader reader(bigModule().listingFile);
        std::string line;
        while (reader.readLine(line))
            lines.push_back(line);
    }
    std::int64_t scanned = 0;
    for (auto _ : state) {
        std::string label;
        for (const std::string& line : lines) {
            ListingLine listed = readListingLine(line, label);
            ++scanned;
            if (listed.kind == ListingLineKind::StartLabel)
                label = std::move(listed.text);
            benchmark::DoNotOptimize(listed);
            if (listed.endsScan)
                break;
        }
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(scanned), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanListing)->Unit(benchmark::kMillisecond);

// The listing read from its file and classified whole, as an open reads it
// beside the source, its symbol table's lines kept.
void BM_ReadListingFile(benchmark::State& state)
{
    std::size_t addresses = 0;
    std::size_t symbolTableBytes = 0;
    for (auto _ : state) {
        const ListingScan scan = ListingScan::read(bigModule().listingFile);
        addresses = scan.addressCount();
        symbolTableBytes = scan.symbolTableText().size();
        benchmark::DoNotOptimize(addresses);
        if (!scan.symbolTableTitleLine() || symbolTableBytes == 0) {
            state.SkipWithError("the scan kept no symbol table");
            return;
        }
        if (addresses < static_cast<std::size_t>(bigModule().lines / 2)) {
            state.SkipWithError("the listing's addresses were not found");
            return;
        }
    }
    state.counters["addresses"] = static_cast<double>(addresses);
    // The symbol table's lines, kept in the same pass.
    state.counters["symbol_table_bytes"] = static_cast<double>(symbolTableBytes);
}
BENCHMARK(BM_ReadListingFile)->Unit(benchmark::kMillisecond);

class NoTimer final : public PollTimer
{
public:
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }
    void setInterval(int ms) override { m_interval = ms; }
    int interval() const override { return m_interval; }

private:
    bool m_enabled = false;
    int m_interval = 0;
};

// Answers the open dialog with the big module; a message box ends the run.
class BenchHost final : public Host
{
public:
    void Sleep(int) override {}
    bool RepaintPending() override { return false; }
    void ShowMessage(const QString& text) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", text.toLocal8Bit().constData());
        std::exit(1);
    }
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings&, QWidget*) override
    {
        return QString::fromStdString(file);
    }
    void Terminate() override {}
    bool Ending() const override { return false; }
    std::unique_ptr<PollTimer> CreateTimer() override { return std::make_unique<NoTimer>(); }

    std::string file = bigModule().sourceFile;
};

struct BenchHostFor
{
    explicit BenchHostFor(const std::string& file) { host.file = file; }
    BenchHost host;
};

struct BenchWindow : BenchHostFor
{
    SerialPort driver;
    TargetLink link{driver};
    DebuggerWindow form{link, host};

    explicit BenchWindow(const std::string& file = bigModule().sourceFile) : BenchHostFor(file)
    {
        form.show();
        QApplication::processEvents();
    }
};

// The floor of an open: both files' bytes read into memory, nothing more.
// The fastest of a few reads, in seconds.
double rawReadSeconds()
{
    static std::vector<char> buffer(64u << 20);
    double fastest = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& path : {bigModule().sourceFile, bigModule().listingFile}) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            ::close(fd);
        }
        fastest = std::min(
            fastest,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
}

// Reports `seconds` as `<name>_ms` next to a raw read of the same files
// taken now, in the same run, and their ratio.
void reportAgainstRawRead(benchmark::State& state, const std::string& name, double seconds)
{
    const double rawSeconds = rawReadSeconds();
    state.counters[name + "_ms"] = seconds * 1000;
    state.counters["raw_read_ms"] = rawSeconds * 1000;
    state.counters["ratio_to_raw_read"] = seconds / rawSeconds;
}

// The whole Open click, the view's update included. The first open grows the
// grid; later ones reuse its rows (and add one each).
void BM_OpenModule(benchmark::State& state)
{
    BenchWindow window;
    std::int64_t lines = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.form.openModule();
        QApplication::processEvents();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lines += kModuleLines;
        if (!holdsModule(window.form.sourceGrid(), bigModule())) {
            state.SkipWithError("the open did not fill the grid with the module");
            return;
        }
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["rows"] = window.form.sourceGrid().RowCount();
    reportAgainstRawRead(state, "open", total / static_cast<double>(state.iterations()));
}

// The first Open click in a fresh window, as a person makes it: a new window
// for every open, only the click and the events after it timed. The heap is
// trimmed before each window so that the open gets fresh memory, as in a
// program just started, not the pages the window before it left behind.
// The argument is a pause in milliseconds before the click, untimed: a
// person's click comes after one, when the processor's caches and its
// second core have gone idle.
void BM_FirstOpenModule(benchmark::State& state)
{
    const auto idle = std::chrono::milliseconds(state.range(0));
    std::int64_t lines = 0;
    double total = 0;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        {
            BenchWindow window;
            std::this_thread::sleep_for(idle);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            window.form.openModule();
            QApplication::processEvents();
            total +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            rows = window.form.sourceGrid().RowCount();
            if (!holdsModule(window.form.sourceGrid(), bigModule())) {
                state.SkipWithError("the open did not fill the grid with the module");
                state.ResumeTiming();
                return;
            }
        }
        state.ResumeTiming();
        lines += kModuleLines;
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["rows"] = rows;
    reportAgainstRawRead(state, "open", total / static_cast<double>(state.iterations()));
}

// The least work any first open can do: both files' bytes read into memory
// of the open's own (a big block for the source, which the grid keeps, and
// one reused buffer for the listing, which is read through) and their line
// ends found, nothing classified, nothing shown. Timed like
// BM_FirstOpenModule, the heap trimmed before each, next to the raw read of
// the same files in the same run: what no open, however made, gets below.
std::int64_t countLineEnds(const char* bytes, std::size_t size)
{
    std::int64_t count = 0;
    for (const char* at = bytes; (at = static_cast<const char*>(std::memchr(
                                      at, '\n', size - static_cast<std::size_t>(at - bytes))));
         ++at)
        ++count;
    return count;
}

std::int64_t readWholeIntoBlock(const std::string& path)
{
    const std::size_t size = static_cast<std::size_t>(fs::file_size(path));
    char* const block = static_cast<char*>(allocateBigBlock(size));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t filled = 0;
    for (ssize_t got; filled < size && (got = ::read(fd, block + filled, size - filled)) > 0;)
        filled += static_cast<std::size_t>(got);
    ::close(fd);
    const std::int64_t lines = countLineEnds(block, filled);
    freeBigBlock(block, size);
    return lines;
}

std::int64_t readThroughBuffer(const std::string& path)
{
    constexpr std::size_t kBufferBytes = std::size_t{2} << 20;
    char* const buffer = static_cast<char*>(allocateBigBlock(kBufferBytes));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t lines = 0;
    for (ssize_t got; (got = ::read(fd, buffer, kBufferBytes)) > 0;)
        lines += countLineEnds(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    freeBigBlock(buffer, kBufferBytes);
    return lines;
}

void BM_FirstOpenFloor(benchmark::State& state)
{
    std::int64_t lines = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        lines =
            readWholeIntoBlock(bigModule().sourceFile) + readThroughBuffer(bigModule().listingFile);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    reportAgainstRawRead(state, "floor", total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FirstOpenFloor)->Unit(benchmark::kMillisecond);

// Qt's own share of a first open: a bare QTableView over a model of as many
// rows, with nothing behind its cells but their row number, shown in a fresh
// window as large as the debugger's; timed from the model's reset to the
// paint after it. No view of Qt's can show the module for less.
class RowNumberModel final : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return QString::number(index.row());
    }
    void setRows(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

private:
    int m_rows = 0;
};

void BM_FirstViewOfRows(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        {
            RowNumberModel model;
            QTableView view;
            showBareView(view, model);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            model.setRows(kModuleLines + 2);
            QApplication::processEvents();
            total +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    reportAgainstRawRead(state, "view", total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FirstViewOfRows)->Unit(benchmark::kMillisecond);

// The open's peer: what any Qt view of the module does at the least. The
// source read whole into memory of its own and split into lines, the
// listing read through and split at its line ends (nothing classified),
// and a bare QTableView, in a fresh window as large as the debugger's,
// given the source's rows (line number and text, as the grid shows them)
// and painted.
class SourceLinesModel final : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_starts.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (index.column() == 0)
            return QString::number(row + 1);
        if (index.column() == 1)
            return {};
        const std::size_t end = row + 1 < m_starts.size() ? m_starts[row + 1] - 1 : m_text.size();
        return QString::fromUtf8(m_text.data() + m_starts[row],
                                 static_cast<qsizetype>(end - m_starts[row]));
    }
    // Reads the source whole and splits it; the listing read through and
    // split at its line ends. The rows shown at once.
    void open(const std::string& source, const std::string& listing)
    {
        beginResetModel();
        const std::size_t size = static_cast<std::size_t>(fs::file_size(source));
        m_text.resize(size);
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t filled = 0;
        for (ssize_t got;
             filled < size && (got = ::read(fd, m_text.data() + filled, size - filled)) > 0;)
            filled += static_cast<std::size_t>(got);
        ::close(fd);
        m_text.resize(filled);
        m_starts.clear();
        for (std::size_t at = 0; at < filled;) {
            m_starts.push_back(static_cast<std::uint32_t>(at));
            const void* end = std::memchr(m_text.data() + at, '\n', filled - at);
            at = end == nullptr
                     ? filled
                     : static_cast<std::size_t>(static_cast<const char*>(end) - m_text.data()) + 1;
        }
        m_listingLines = readThroughBuffer(listing);
        endResetModel();
    }
    std::int64_t listingLines() const { return m_listingLines; }

private:
    std::vector<char> m_text;
    std::vector<std::uint32_t> m_starts;
    std::int64_t m_listingLines = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The first open in a fresh window against its peer, each iteration both,
// in turn, each in fresh memory (the heap trimmed before it) and after the
// same 50 ms pause. The argument is the module's line count; the figures
// are medians, and ratio_to_peer is the open's median over the peer's
// (goal: at most 1.0 at every size). The open must have filled the grid,
// the last line of code with its address, and the peer must show every
// line, or the run fails.
void BM_FirstOpenAgainstPeer(benchmark::State& state)
{
    const BigModule& module = moduleOf(static_cast<int>(state.range(0)));
    std::vector<double> opens;
    std::vector<double> peers;
    for (auto _ : state) {
        double openSeconds = 0;
        {
            ::malloc_trim(0);
            BenchWindow window(module.sourceFile);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto start = std::chrono::steady_clock::now();
            window.form.openModule();
            QApplication::processEvents();
            openSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const SourceGrid& grid = window.form.sourceGrid();
            if (!holdsModule(grid, module)) {
                state.SkipWithError("the open did not fill the grid with the module");
                return;
            }
        }
        double peerSeconds = 0;
        {
            ::malloc_trim(0);
            SourceLinesModel model;
            QTableView view;
            showBareView(view, model);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto start = std::chrono::steady_clock::now();
            model.open(module.sourceFile, module.listingFile);
            QApplication::processEvents();
            peerSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (model.rowCount({}) != module.lines || model.listingLines() == 0) {
                state.SkipWithError("the peer did not read the module");
                return;
            }
        }
        opens.push_back(openSeconds);
        peers.push_back(peerSeconds);
        state.SetIterationTime(openSeconds);
    }
    const double open = median(opens);
    const double peer = median(peers);
    state.counters["open_ms"] = open * 1000;
    state.counters["peer_ms"] = peer * 1000;
    state.counters["ratio_to_peer"] = open / peer;
    state.counters["open_ns_per_line"] = open * 1e9 / static_cast<double>(module.lines);
    state.counters["peer_ns_per_line"] = peer * 1e9 / static_cast<double>(module.lines);
}
BENCHMARK(BM_FirstOpenAgainstPeer)
    ->Arg(10'000)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenAgainstPeer)
    ->Arg(100'000)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenAgainstPeer)
    ->Arg(900'000)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Heap bytes in use, the small blocks and the mapped large ones, and the big
// blocks the text buffers map for themselves.
double heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd + bigBlockBytesInUse());
}

// What the first open adds to the debugger's heap, against the source's
// size; next to it, the same source lines and listing addresses kept as
// three strings per row.
void BM_ModuleMemory(benchmark::State& state)
{
    const double sourceBytes = static_cast<double>(fs::file_size(bigModule().sourceFile));
    double added = 0;
    double addedAsStrings = 0;
    for (auto _ : state) {
        BenchWindow window;
        ::malloc_trim(0);
        const double before = heapInUse();
        window.form.openModule();
        QApplication::processEvents();
        added = heapInUse() - before;
        if (!holdsModule(window.form.sourceGrid(), bigModule())) {
            state.SkipWithError("the open did not fill the grid with the module");
            return;
        }

        const SourceGrid& grid = window.form.sourceGrid();
        const double stringsBefore = heapInUse();
        {
            std::vector<std::array<std::string, 3>> rows;
            rows.reserve(static_cast<std::size_t>(grid.RowCount()));
            for (int row = 0; row < grid.RowCount(); ++row)
                rows.push_back({grid.cell(0, row), grid.cell(1, row), grid.cell(2, row)});
            addedAsStrings = heapInUse() - stringsBefore;
            benchmark::DoNotOptimize(rows.data());
        }
    }
    state.counters["source_mb"] = sourceBytes / (1 << 20);
    state.counters["added_mb"] = added / (1 << 20);
    state.counters["ratio_to_source"] = added / sourceBytes;
    state.counters["rows_as_strings_mb"] = addedAsStrings / (1 << 20);
    state.counters["rows_as_strings_ratio_to_source"] = addedAsStrings / sourceBytes;
}
BENCHMARK(BM_ModuleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenModule)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

// ShowLineClick at its worst: the IP lies in the last line of code, so the walk
// reads every row.
void BM_ShowLine(benchmark::State& state)
{
    BenchWindow window;
    window.form.openModule();
    window.form.session().setIp(HexToInt(bigModule().lastAddress));
    for (auto _ : state) {
        window.form.sourceGrid().selectRow(1);
        window.form.selectIpLine();
        QApplication::processEvents();
    }
    state.counters["row"] = window.form.sourceGrid().selectedRow();
    if (window.form.sourceGrid().selectedRow() != bigModule().lastCodeLine)
        state.SkipWithError("the IP's line was not found");
}
BENCHMARK(BM_ShowLine)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    bigModule();
    return bench::runBenchmarks(argc, argv);
}
