/*
 * Writes a timed, readable log of the traffic with the board and of what the person is shown and
 * answers. TracingComDriver and TracingHost each wrap an inner object, pass calls on to it with
 * results unchanged, and report to a ProtocolTrace; with a null trace pointer they only pass on.
 * ProtocolTrace reads bytes by its own state: an open starts the bootstrap phase, the image's end
 * record ends it, and from then on writes are decoded as commands and arrivals as reports or
 * dumps. The times of the last write and the last empty look let an arrival be dated against the
 * command before it. TraceLines is a stream buffer that copies text to a file and also hands it
 * out line by line.
 */
#include "protocol_trace.h"

#include "file_open.h"
#include "hex_text.h"
#include "debugger_window.h"
#include "module_paths.h"
#include "monitor_protocol.h"
#include "target_link.h"
#include "text_lines.h"
#include "trace_reader.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

namespace {

// Upper-case hex, padded with zeros to at least `digits` places: 0x1A2 with 6 gives "0001A2". A
// value that needs more places is printed whole, not cut.
std::string hexDigits(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Matches only when the record is the entire write, 11 characters with no line end. The size is
// compared first because std::equal walks kEnd by the length of `bytes`.
bool isEndRecord(std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view kEnd = ":00000001FF";
    return bytes.size() == kEnd.size() && std::equal(bytes.begin(), bytes.end(), kEnd.begin());
}

// Wall-clock time, used for the trace's heading; the times on the lines come from the steady
// clock, which a change of the system time does not move.
std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

} // namespace

ProtocolTrace::ProtocolTrace(std::ostream& out)
    : m_out(out), m_start(std::chrono::steady_clock::now()), m_lastWrite(m_start)
{
}

// The address and the saved word are tested for presence, not for zero, so an address of 0 is
// still printed, as 000000.
std::string ProtocolTrace::commandMeaning(std::span<const std::uint8_t> bytes)
{
    const std::optional<monitor::Command> command = monitor::decodeCommand(bytes);
    if (!command)
        return "unknown";
    std::string meaning(command->name);
    if (command->address)
        meaning += ' ' + hexDigits(static_cast<std::uint32_t>(*command->address), 6);
    if (command->savedWord)
        meaning += " word " + hexDigits(*command->savedWord, 4);
    return meaning;
}

// What was asked for decides the reading, since the bytes do not say whether they are a dump or a
// report. Asked for 32, 20 bytes give "dump, short"; a report that comes as 1 and then 3 bytes
// gives two lines "part of a report" and is not decoded.
std::string ProtocolTrace::arrivalMeaning(std::span<const std::uint8_t> bytes, std::uint32_t asked)
{
    if (asked == monitor::kDumpSize)
        return bytes.size() == monitor::kDumpSize ? "dump" : "dump, short";
    if (bytes.size() != monitor::kReportSize)
        return "part of a report";
    // The span has a fixed length, so it may be formed only after the size check above has passed.
    const monitor::Report report =
        monitor::decodeReport(std::span<const std::uint8_t, monitor::kReportSize>(bytes.data(), 4));
    switch (report.kind) {
    case monitor::ReportKind::Stop:
        return std::string("stop report ") + static_cast<char>(report.letter) + " (" +
               std::string(report.reason) + ") at " +
               hexDigits(static_cast<std::uint32_t>(report.stopAddress), 6);
    case monitor::ReportKind::SavedWord:
        return "saved word " + hexDigits(report.savedWord, 4);
    case monitor::ReportKind::Psw:
        return "PSW " + hexDigits(report.psw, 4);
    case monitor::ReportKind::Reset:
        return "reset report";
    // Leaves the switch for the shared "unknown" below.
    case monitor::ReportKind::Unknown:
        break;
    }
    return "unknown";
}

// Gives the usual short form: 9600, 8, parity 0 and one stop bit become "9600 baud 8N1". Parity
// indexes kParity, so a value of 3 or more is shown as '?' instead of reading past the table; a
// stop-bit value other than 2 is shown as 1.
std::string ProtocolTrace::settingsText(const ComDriver::OpenSettings& settings)
{
    static constexpr char kParity[] = {'N', 'O', 'E'};
    const char parity = settings.parity < 3 ? kParity[settings.parity] : '?';
    return std::to_string(settings.baudRate) + " baud " + std::to_string(settings.dataBits) +
           parity + (settings.stopBits == 2 ? "2" : "1");
}

// `what` is padded by the callers to 11 characters so that the columns line up; message() counts
// on that width. An empty `bytes` leaves out the hex column.
void ProtocolTrace::line(const char* what, std::span<const std::uint8_t> bytes,
                         const std::string& meaning)
{
    // Seconds with six decimals, a point before them in every locale.
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - m_start)
                                 .count();
    // Whole seconds and the remainder are printed as two integers: 1234567 microseconds become "
    // 1.234567", 12 characters wide up to 99999 seconds.
    char time[32];
    std::snprintf(time, sizeof time, "%5lld.%06lld", micros / 1'000'000, micros % 1'000'000);
    m_out << time << "  " << what << "  ";
    if (!bytes.empty())
        m_out << traceHex(bytes) << "  ";
    m_out << meaning << '\n';
    // Flushed at each line, so what was logged does not wait in the stream's buffer if the program
    // ends abruptly.
    m_out.flush();
}

// The port box's text stands unless a module was given and its listing file exists; then the
// result is COM1, whatever the box holds.
std::string portAtStart(const std::string& portBoxText, const std::string& modulePath)
{
    if (modulePath.empty() || !fileExists(listingPathOf(modulePathOf(modulePath))))
        return portBoxText;
    return "COM1";
}

void ProtocolTrace::header(const RunHeader& run)
{
    // Times count from the heading, not from construction. m_lastWrite moves along so that bytes
    // arriving before the first write are measured from the same zero.
    m_start = std::chrono::steady_clock::now();
    m_lastWrite = m_start;
    m_out << "=== " << run.version << ", trace begun " << utcNow() << '\n'
          << "    module: " << (run.modulePath.empty() ? "none given at start" : run.modulePath)
          << '\n'
          << "    port:   " << run.portName << " = "
          << (run.device.empty() ? "no port" : run.device) << '\n'
          << "    line settings: read back from the device at each open\n";
    m_out.flush();
}

// A nonzero `result` is a failure, and `systemError` adds the system's text when it is not 0.
// After a success, missing settings are logged as not readable rather than replaced by the values
// asked for.
void ProtocolTrace::opened(const std::string& device, std::int32_t result,
                           const std::optional<ComDriver::OpenSettings>& settings, int systemError)
{
    // Each open starts the bootstrap phase anew, even if an earlier connection ended in the middle
    // of one. Without this, image lines would be run through the command decoder.
    m_bootstrap = true;
    std::string meaning = device;
    if (result != 0)
        meaning += " failed (" + std::to_string(result) +
                   (systemError != 0 ? ": " + std::system_category().message(systemError) : "") +
                   ")";
    else if (settings)
        meaning += ", line settings read back: " + settingsText(*settings);
    else
        meaning += ", line settings not readable";
    line("open       ", {}, meaning);
}

void ProtocolTrace::closed()
{
    line("close      ", {}, "");
}

void ProtocolTrace::sent(std::span<const std::uint8_t> bytes)
{
    // Taken before the bootstrap branch, so arrivals during the bootstrap are timed against their
    // write too.
    m_lastWrite = std::chrono::steady_clock::now();
    if (m_bootstrap) {
        // Only a write that starts with ':' and holds nothing but visible characters (21h to 7Eh)
        // is quoted as text. One with a space, a line end or a binary byte is logged as plain
        // "bootstrap", which keeps control characters out of the trace.
        const bool imageLine = !bytes.empty() && bytes[0] == ':' &&
                               std::all_of(bytes.begin(), bytes.end(),
                                           [](std::uint8_t b) { return b > 0x20 && b < 0x7F; });
        line("PC -> board", bytes,
             imageLine ? "bootstrap image line \"" + std::string(bytes.begin(), bytes.end()) + "\""
                       : std::string("bootstrap"));
        // Checked after the line is logged: the end record itself still counts as bootstrap, and
        // the next write is the first to be decoded as a command.
        if (isEndRecord(bytes))
            m_bootstrap = false;
        return;
    }
    line("PC -> board", bytes, commandMeaning(bytes));
}

// Dates the arrival from the last write. With a write at 0 ms, an empty look at 3 ms and bytes
// read at 5 ms, `after` is 5000 and `noneYet` 3000, so the bytes came in between. Several reads
// after one write are all measured from that write.
void ProtocolTrace::received(std::span<const std::uint8_t> bytes, std::uint32_t asked)
{
    using std::chrono::microseconds;
    const auto after = std::chrono::duration_cast<microseconds>(
                           std::chrono::steady_clock::now() - m_lastWrite)
                           .count();
    std::optional<std::int64_t> noneYet;
    // An empty look from before the write says nothing about the answer to it, so it is left out.
    if (m_lastLookInVain > m_lastWrite)
        noneYet =
            std::chrono::duration_cast<microseconds>(m_lastLookInVain - m_lastWrite).count();
    line("board -> PC", bytes,
         (m_bootstrap ? std::string("bootstrap") : arrivalMeaning(bytes, asked)) +
             afterWriteText(after, noneYet));
}

// Only the time is kept. A line for each empty poll would bury the traffic.
void ProtocolTrace::lookedInVain()
{
    m_lastLookInVain = std::chrono::steady_clock::now();
}

void ProtocolTrace::lineGone()
{
    line("line gone  ", {}, "");
}

void ProtocolTrace::messageClosed()
{
    line("answered   ", {}, "OK");
}

void ProtocolTrace::dialogAnswered(const std::optional<std::string>& path)
{
    line("dialog     ", {}, path.value_or("cancelled"));
}

void ProtocolTrace::questionAsked(const std::string& text, const std::vector<std::string>& choices)
{
    std::string all;
    for (const std::string& choice : choices)
        all += (all.empty() ? "" : " | ") + choice;
    line("question   ", {}, text + " [" + all + "]");
}

void ProtocolTrace::questionAnswered(const std::optional<std::string>& choice)
{
    line("chose      ", {}, choice.value_or("no choice"));
}

void ProtocolTrace::handlerRun(const std::string& handler, const std::string& detail)
{
    line("action     ", {}, detail.empty() ? handler : handler + ": " + detail);
}

// The first line goes through line() and gets the time; the others are only indented. A trailing
// newline gives one more line with no text.
void ProtocolTrace::message(const std::string& text)
{
    // Continuation lines start where the first line's text does.
    constexpr std::size_t kTextColumn = 27;
    std::string_view rest = text;
    auto end = rest.find('\n');
    line("message    ", {}, std::string(rest.substr(0, end)));
    // `end` is npos once the last piece is cut off, and substr(0, npos) then takes all that
    // remains. For "a\nb" the loop runs once, with "b".
    while (end != std::string_view::npos) {
        rest.remove_prefix(end + 1);
        end = rest.find('\n');
        m_out << std::string(kTextColumn, ' ') << rest.substr(0, end) << '\n';
    }
    // The continuation lines bypass line() and its flush.
    m_out.flush();
}

// Single characters take the same way as blocks, so both are split into lines alike. An
// end-of-file argument writes nothing and reports success.
TraceLines::int_type TraceLines::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    const char text = traits_type::to_char_type(character);
    xsputn(&text, 1);
    return character;
}

// The file gets the text at once, while onLine gets a line only when its newline arrives, and
// without it. "ab" followed by "c\nd" calls onLine with "abc" and keeps "d" in m_pending for the
// next write.
std::streamsize TraceLines::xsputn(const char* text, std::streamsize count)
{
    if (m_file != nullptr)
        m_file->write(text, count);
    for (std::streamsize i = 0; i < count; ++i) {
        if (text[i] != '\n') {
            m_pending += text[i];
            continue;
        }
        if (onLine)
            onLine(m_pending);
        m_pending.clear();
    }
    return count;
}

// Write errors of the file show up here, since xsputn reports the full count regardless. The
// unfinished line in m_pending is not handed out by a flush.
int TraceLines::sync()
{
    if (m_file != nullptr)
        m_file->flush();
    return m_file != nullptr && !*m_file ? -1 : 0;
}

// Describes what a handler is about to work on, read from the window's controls at the moment of
// the call. The names compared are the handlers' own, so renaming one there without changing it
// here drops its detail silently; a handler not listed gets just `key`.
QString handlerRunDetail(DebuggerWindow& form, const char* handler, const QString& key)
{
    const std::string_view name = handler;
    QString detail = key;
    auto add = [&detail](const QString& more) {
        detail += (detail.isEmpty() ? QString() : QStringLiteral(", ")) + more;
    };
    if (name == "StringGrid1DblClick" || name == "RunToLineClick") {
        const int row = form.sourceGrid().selectedRow();
        add(QStringLiteral("row %1, address %2")
                .arg(QString::number(row), QString::fromStdString(form.sourceGrid().cell(
                                               SourceGrid::kAddressColumn, row))));
    } else if (name == "SpeedButton6Click") {
        // The button's tool tip tells which way the click goes, so its wording here must match the
        // one the window sets.
        if (form.connectButton->toolTip() != QStringLiteral("connect to target")) {
            add(QStringLiteral("disconnect"));
        } else {
            const std::string port = form.portBox->currentText().toStdString();
            add(QStringLiteral("connect, port %1 = %2, module %3")
                    .arg(QString::fromStdString(port),
                         QString::fromStdString(form.link().deviceOf(port).value_or("no port")),
                         QString::fromStdString(form.sourceGrid().modulePath())));
        }
    } else if (name == "Edit1Change" || name == "LoadRegsClick") {
        add(QStringLiteral("memory start \"%1\"").arg(form.memoryStartEdit->text()));
    } else if (name == "TabControl1Change") {
        const int tab = form.memoryAreaTabs->currentIndex();
        add(QStringLiteral("tab %1 \"%2\"")
                .arg(QString::number(tab), form.memoryAreaTabs->tabText(tab)));
    }
    return detail;
}

std::int32_t TracingComDriver::ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                                             std::uint8_t dataBits, std::uint8_t parity,
                                             std::uint8_t stopBits)
{
    const std::int32_t result =
        m_driver.ComOpenDevice(device, baudRate, dataBits, parity, stopBits);
    // Takes over the driver's state after the open, so that a loss on the earlier connection does
    // not hide one on this connection.
    m_lineGone = m_driver.lineGone();
    if (m_trace != nullptr)
        m_trace->opened(device, result, result == 0 ? m_driver.settingsInForce() : std::nullopt,
                        result == 0 ? 0 : m_driver.lastSystemError());
    return result;
}

std::int32_t TracingComDriver::ComWrite(std::span<const std::uint8_t> bytes)
{
    const std::int32_t written = m_driver.ComWrite(bytes);
    // Logs the bytes the driver took, not those offered: 20 taken of 32 shows 20. A write that
    // takes none or fails leaves m_lastWrite as it was.
    if (written > 0 && m_trace != nullptr)
        m_trace->sent(bytes.first(static_cast<std::size_t>(written)));
    noteLineGone();
    return written;
}

std::int32_t TracingComDriver::ComRead(std::uint32_t n)
{
    const std::int32_t read = m_driver.ComRead(n);
    // Zero bytes count as an empty look; a negative result is neither a look nor an arrival.
    if (read == 0 && m_trace != nullptr)
        m_trace->lookedInVain();
    // `n`, the count asked for, goes along because arrivalMeaning() tells dump from report by it.
    if (read > 0 && m_trace != nullptr)
        m_trace->received(std::span<const std::uint8_t>(m_driver.ComBuffer().data(),
                                                        static_cast<std::size_t>(read)),
                          n);
    noteLineGone();
    return read;
}

ComDriver::Pending TracingComDriver::ComPending()
{
    const Pending pending = m_driver.ComPending();
    if (pending == Pending::Nothing && m_trace != nullptr)
        m_trace->lookedInVain();
    noteLineGone();
    return pending;
}

// Logs the change from present to gone, so a lost line that is polled again and again gives one
// entry. Called after the bytes are logged, which puts the last data before the loss.
void TracingComDriver::noteLineGone()
{
    const bool gone = m_driver.lineGone();
    if (gone && !m_lineGone && m_trace != nullptr)
        m_trace->lineGone();
    m_lineGone = gone;
}

std::int32_t TracingComDriver::ComClose()
{
    // Asked before closing, as afterwards the port no longer counts as open. Closing a port that
    // is not open leaves no line.
    const bool wasOpen = m_driver.isOpen();
    const std::int32_t result = m_driver.ComClose();
    if (wasOpen && m_trace != nullptr)
        m_trace->closed();
    return result;
}

// Logged before the inner call, so the message is in the trace while the person still has it on
// screen; the time between the two entries shows how long it stood.
void TracingHost::ShowMessage(const QString& text)
{
    if (m_trace != nullptr)
        m_trace->message(text.toStdString());
    m_inner.ShowMessage(text);
    if (m_trace != nullptr)
        m_trace->messageClosed();
}

std::optional<QString> TracingHost::ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent)
{
    std::optional<QString> path = m_inner.ExecuteOpenDialog(dialog, parent);
    if (m_trace != nullptr)
        m_trace->dialogAnswered(path ? std::optional(path->toStdString()) : std::nullopt);
    return path;
}

int TracingHost::Ask(const QString& text, const QStringList& choices)
{
    std::vector<std::string> names;
    for (const QString& choice : choices)
        names.push_back(choice.toStdString());
    if (m_trace != nullptr)
        m_trace->questionAsked(text.toStdString(), names);
    const int answer = m_inner.Ask(text, choices);
    // The answer is an index into `choices`. One outside the list, such as -1, is logged as no
    // choice instead of being used to index `names`, and goes back to the caller unchanged.
    if (m_trace != nullptr)
        m_trace->questionAnswered(answer >= 0 && answer < choices.size()
                                      ? std::optional(names[static_cast<std::size_t>(answer)])
                                      : std::nullopt);
    return answer;
}

void TracingHost::noteHandlerRun(const QString& handler, const QString& detail)
{
    if (m_trace != nullptr)
        m_trace->handlerRun(handler.toStdString(), detail.toStdString());
    m_inner.noteHandlerRun(handler, detail);
}
