#pragma once

#include "com_driver.h"
#include "forwarding_com_driver.h"
#include "host.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>

class DebuggerWindow;

// A readable record of a session for a bug report about a real board: a
// header for each run of the program, then in time order one line per
// handler a person's action ran (with what it acted on), per message shown
// (with its text), per open and close, per write and per read that brought
// bytes, with the time since the run began. Bytes are shown in hex with what
// they are: "bootstrap" for the download, the monitor command or report by
// name, "dump", or "unknown"; commands and reports are read by the monitor
// protocol's own definitions. Each line is flushed as it is written.
//
// For a replay of the session, each read also says how long after the
// latest write it came (and when the window last found nothing since that
// write), each message box when it was closed, the open
// dialog what it answered, and the line when it went away. Traces without
// these still read (trace_reader.h).
class ProtocolTrace
{
public:
    explicit ProtocolTrace(std::ostream& out);

    // What starts a run's record.
    struct RunHeader
    {
        // The program's name and version: "tarvik-debugger 1.2.0".
        std::string version;
        // The module given at start, if any.
        std::string modulePath;
        // The port box's text at start, and the device it means (empty when
        // it names no port). Each connect's action line names the port then.
        std::string portName;
        std::string device;
    };
    // The header: the program's version, the date and time (UTC), the
    // module, the port and its device. The line settings follow with each
    // open, as the device reports them.
    void header(const RunHeader& run);

    // `settings`: the line settings read back after a successful open;
    // `systemError`: errno after a failed one (0 when not known).
    void opened(const std::string& device, std::int32_t result,
                const std::optional<ComDriver::OpenSettings>& settings, int systemError = 0);
    void closed();
    void sent(std::span<const std::uint8_t> bytes);
    // `asked` is the count the read asked for: 32 while a dump is awaited.
    void received(std::span<const std::uint8_t> bytes, std::uint32_t asked);
    // The line went away under the window (an adapter pulled out).
    void lineGone();
    // The window looked for bytes and found none: the next read's line says
    // when it last did, for a replay to answer no sooner.
    void lookedInVain();
    // A handler a person's action ran, before it runs.
    void handlerRun(const std::string& handler, const std::string& detail);
    // A message box, with its text; a text of several lines continues on
    // lines of its own.
    void message(const std::string& text);
    // The message box shown last was closed with OK.
    void messageClosed();
    // The open dialog's answer: the path chosen, or nothing when cancelled.
    void dialogAnswered(const std::optional<std::string>& path);
    // A box with choices, and the choice taken (nothing when it was closed
    // without one).
    void questionAsked(const std::string& text, const std::vector<std::string>& choices);
    void questionAnswered(const std::optional<std::string>& choice);

    // What a write or a read is, as the trace names it.
    static std::string commandMeaning(std::span<const std::uint8_t> bytes);
    static std::string arrivalMeaning(std::span<const std::uint8_t> bytes, std::uint32_t asked);
    // "38400 baud 8N1" and the like.
    static std::string settingsText(const ComDriver::OpenSettings& settings);

private:
    void line(const char* what, std::span<const std::uint8_t> bytes, const std::string& meaning);

    std::ostream& m_out;
    std::chrono::steady_clock::time_point m_start;
    // From an open until the image's end record the line carries the
    // bootstrap download.
    bool m_bootstrap = true;
    std::chrono::steady_clock::time_point m_lastWrite;
    std::chrono::steady_clock::time_point m_lastLookInVain;
};

// Where the trace is written: a file when one is given, and each whole line
// to a listener (the window's trace panel).
class TraceLines final : public std::streambuf
{
public:
    void setFile(std::ostream* file) { m_file = file; }
    std::function<void(const std::string& line)> onLine;

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    std::ostream* m_file = nullptr;
    std::string m_pending;
};

// The port the header names: the port box's text at start, or "COM1" when
// the module given at start has its listing beside it, since opening such a
// module sets the port box to "COM1" before any connect.
std::string portAtStart(const std::string& portBoxText, const std::string& modulePath);

// What a handler run acted on, for the trace: the key that was pressed (the
// handler "Key" is a key press that runs the handler announced after it), the
// selected row for the grid's double click, the port and module for a
// connect, the text or tab for the memory view. Empty when nothing more is
// worth telling.
QString handlerRunDetail(DebuggerWindow& form, const char* handler, const QString& key);

// A serial driver that passes everything to another one and, once given a
// ProtocolTrace, records it there.
class TracingComDriver final : public ForwardingComDriver
{
public:
    explicit TracingComDriver(ComDriver& driver, ProtocolTrace* trace = nullptr)
        : ForwardingComDriver(driver), m_trace(trace)
    {
    }
    void setTrace(ProtocolTrace* trace) { m_trace = trace; }

    std::int32_t ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                               std::uint8_t dataBits, std::uint8_t parity,
                               std::uint8_t stopBits) override;
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override;
    std::int32_t ComRead(std::uint32_t n) override;
    std::int32_t ComClose() override;
    Pending ComPending() override;

private:
    ProtocolTrace* m_trace;
    bool m_lineGone = false;
    void noteLineGone();
};

// A host that, once given a ProtocolTrace, records there every message it
// shows and every handler run it is told of, and hands everything to the
// host it wraps.
class TracingHost final : public Host
{
public:
    explicit TracingHost(Host& inner, ProtocolTrace* trace = nullptr)
        : m_inner(inner), m_trace(trace)
    {
    }
    void setTrace(ProtocolTrace* trace) { m_trace = trace; }

    void Sleep(int ms) override { m_inner.Sleep(ms); }
    std::int64_t NowMs() const override { return m_inner.NowMs(); }
    bool RepaintPending() override { return m_inner.RepaintPending(); }
    void ShowMessage(const QString& text) override;
    // A question, its choices and the one taken.
    int Ask(const QString& text, const QStringList& choices) override;
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent) override;
    void Terminate() override { m_inner.Terminate(); }
    bool Ending() const override { return m_inner.Ending(); }
    std::unique_ptr<PollTimer> CreateTimer() override { return m_inner.CreateTimer(); }
    void noteHandlerRun(const QString& handler, const QString& detail) override;

private:
    Host& m_inner;
    ProtocolTrace* m_trace;
};
