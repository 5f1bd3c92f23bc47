#pragma once

#include "host.h"
#include "protocol_trace.h"
#include "replay_script.h"
#include "trace_reader.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

class QWidget;

// tarvik-debugger --replay TRACE: the window performs the actions of the
// trace's last run at their recorded times, through its controls as a
// person would use them: the buttons and the grid found by their object
// names, keys posted as key presses, the port box set to the recorded port
// before a connect. The open dialog and each message box are answered as
// recorded, through the host the window is given. The replay keeps its own
// protocol trace; at the end it prints where what the window sent departed
// from the recorded writes, and the program exits 0 when it did not. A
// message box that differs, or a control it cannot find, is printed as well
// but does not count: only the wire does.
//
// Only the bytes the window sends, and their order, are held to the trace:
// when the window reads the answers, and in how many pieces, may differ.
// An action waits while a message box is up or a handler is at work, and
// until the window has sent and read as much as it had before the action in
// the trace (for a while), so that a slower session keeps its actions where
// they stood among the bytes.
class TraceReplay
{
public:
    // `module`: the module to replay with instead of the trace's own (empty
    // for the trace's). `traceFile`: where --trace writes, or nothing; the
    // replay's own record goes there too.
    TraceReplay(const QString& tracePath, const QString& module, Host& inner,
                TracingComDriver& driver, std::ostream* traceFile, std::ostream& report);
    ~TraceReplay();
    TraceReplay(const TraceReplay&) = delete;
    TraceReplay& operator=(const TraceReplay&) = delete;

    // Empty when the trace can be replayed; else why not.
    const std::string& error() const { return m_error; }
    // The host to give the window (under the TracingHost), and the replay's
    // own record, for that TracingHost; the driver records there already.
    Host& host();
    ProtocolTrace& trace() { return *m_trace; }
    // Begins: the replay's own trace gets `header`, and the first action
    // is performed at its time once the message loop runs.
    void start(QWidget& window, const ProtocolTrace::RunHeader& header);
    // The exit status once the message loop has ended with `status`: the
    // replay's verdict (printed now if the window ended before the trace).
    int finish(int status);

private:
    class ReplayHost;
    struct Step
    {
        int line = 0;
        std::int64_t timeUs = 0;
        std::string handler;
        std::string detail;
        // A key press that ran `handler`: its keys, as Qt writes them.
        std::string key;
        // The bytes the window had sent and read before it in the trace.
        std::size_t sentBefore = 0;
        std::size_t readBefore = 0;
    };
    struct Box
    {
        int line = 0;
        std::string text;
        std::int64_t shownForUs = 0;
    };

    void scheduleNext();
    void performDue();
    bool windowBusy() const;
    void perform(const Step& step);
    void endWhenWritten();
    void report();
    std::vector<std::vector<std::uint8_t>> writesSoFar() const;
    // The bytes the window has sent and read so far.
    std::pair<std::size_t, std::size_t> bytesSoFar() const;
    void noteWindowDeparture(const std::string& text);
    std::optional<QString> dialogAnswer();
    // The recorded choice of the next box with `choices`, as its index.
    int choiceAnswer(const QStringList& choices);
    int closeAfterMs(const QString& text);

    std::string m_tracePath;
    QString m_module;
    std::string m_error;
    TraceRun m_run;
    ReplayScript m_script;
    std::vector<Step> m_steps;
    std::vector<Box> m_boxes;
    std::vector<std::optional<std::string>> m_dialogs;
    std::size_t m_nextStep = 0;
    std::size_t m_nextBox = 0;
    std::size_t m_nextDialog = 0;
    std::vector<std::string> m_choices;
    std::size_t m_nextChoice = 0;
    std::int64_t m_endUs = 0;
    // When the action due waits for the window's writes to catch up.
    std::optional<std::int64_t> m_waitingSinceUs;

    std::unique_ptr<ReplayHost> m_host;
    TracingComDriver& m_driver;
    std::ostream* m_traceFile;
    std::ostream& m_report;
    std::ostringstream m_record;
    std::unique_ptr<std::streambuf> m_tee;
    std::unique_ptr<std::ostream> m_recordOut;
    std::unique_ptr<ProtocolTrace> m_trace;

    QPointer<QWidget> m_window;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::vector<std::string> m_windowDepartures;
    std::optional<int> m_status;
};
