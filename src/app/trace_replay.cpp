#include "trace_replay.h"

#include "qt_host.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>
#include <fstream>
#include <streambuf>

namespace {

// How long after the trace's last line the replay waits for the window's
// last writes; and how much longer at most, while fewer bytes have gone out
// than the trace holds (a slower board or machine).
constexpr std::int64_t kSettleUs = 1'000'000;
constexpr std::int64_t kMostLateUs = 20'000'000;
// An action that finds the window busy is tried again this much later.
constexpr int kBusyRetryMs = 20;
// How long an action waits at most for the writes before it.
constexpr std::int64_t kMostWaitForWritesUs = 10'000'000;

// Writes to two streams: the replay's own record, and the --trace file.
class TeeBuffer final : public std::streambuf
{
public:
    TeeBuffer(std::ostream& first, std::ostream* second) : m_first(first), m_second(second) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        m_first.put(ch);
        if (m_second != nullptr)
            m_second->put(ch);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_first.write(text, count);
        if (m_second != nullptr)
            m_second->write(text, count);
        return count;
    }
    int sync() override
    {
        if (m_second != nullptr)
            m_second->flush();
        return 0;
    }

private:
    std::ostream& m_first;
    std::ostream* m_second;
};

// "row 39, address E000" -> 39; nothing when no row is told.
std::optional<int> rowOf(const std::string& detail)
{
    const std::size_t at = detail.find("row ");
    if (at == std::string::npos)
        return std::nullopt;
    try {
        return std::stoi(detail.substr(at + 4));
    } catch (...) {
        return std::nullopt;
    }
}

// "connect, port COM1 = /dev/pts/3, module ..." -> "COM1".
std::optional<std::string> portOf(const std::string& detail)
{
    constexpr std::string_view kPort = "connect, port ";
    if (detail.rfind(kPort, 0) != 0)
        return std::nullopt;
    const std::size_t end = detail.find(" = ", kPort.size());
    return detail.substr(kPort.size(),
                         end == std::string::npos ? std::string::npos : end - kPort.size());
}

// "memory start \"00F600\"" -> "00F600", the box's text at a Load.
std::optional<QString> memoryStartOf(const std::string& detail)
{
    constexpr std::string_view kStart = "memory start \"";
    const std::size_t at = detail.find(kStart);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t from = at + kStart.size();
    const std::size_t end = detail.find('"', from);
    if (end == std::string::npos)
        return std::nullopt;
    return QString::fromStdString(detail.substr(from, end - from));
}

// "tab 2 \"...\"" -> 2.
std::optional<int> tabOf(const std::string& detail)
{
    if (detail.rfind("tab ", 0) != 0)
        return std::nullopt;
    try {
        return std::stoi(detail.substr(4));
    } catch (...) {
        return std::nullopt;
    }
}

// The control a handler belongs to, by the window's object names.
QStringList controlNamesOf(const std::string& handler)
{
    const QString name = QString::fromStdString(handler);
    if (name == QStringLiteral("toggleDisassembly"))
        return {QStringLiteral("DisassemblyButton")};
    if (name == QStringLiteral("toggleCpuRegisters"))
        return {QStringLiteral("CpuRegistersButton")};
    QString base = name;
    if (base.endsWith(QStringLiteral("Click")))
        base.chop(5);
    return {base, base + QStringLiteral("Button")};
}

// What the window shows of the program: the stop reason, the IP, the PSW
// and the registers, by the controls' object names.
std::string windowSnapshot(const QWidget& window)
{
    std::string text;
    auto add = [&text](const char* name, const QString& value) {
        text += (text.empty() ? "" : ", ") + std::string(name) + " \"" +
                value.simplified().toStdString() + "\"";
    };
    if (const auto* reason = window.findChild<QLabel*>(QStringLiteral("Label6")))
        add("Label6", reason->text());
    for (const char* name : {"Edit2", "Edit3"})
        if (const auto* edit = window.findChild<QLineEdit*>(QLatin1String(name)))
            add(name, edit->text());
    if (const auto* grid = window.findChild<QTableWidget*>(QStringLiteral("StringGrid2"))) {
        QStringList cells;
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column)
                if (const QTableWidgetItem* item = grid->item(row, column))
                    cells << item->text();
        add("StringGrid2", cells.join(QLatin1Char(' ')));
    }
    return text;
}

} // namespace

// The window's host during a replay: the open dialog answered with the
// recorded path (or the module given), each message box shown for as long
// as it was up in the trace, and a count of the waits that let events in,
// so that no action is performed inside a handler's wait.
class TraceReplay::ReplayHost final : public Host
{
public:
    ReplayHost(TraceReplay& replay, Host& inner) : m_replay(replay), m_inner(inner) {}

    void Sleep(int ms) override { m_inner.Sleep(ms); }
    std::int64_t NowMs() const override { return m_inner.NowMs(); }
    bool RepaintPending() override
    {
        ++waits;
        const bool escape = m_inner.RepaintPending();
        --waits;
        return escape;
    }
    void ShowMessage(const QString& text) override
    {
        showMessageClosedAfter(text, m_replay.closeAfterMs(text));
    }
    int Ask(const QString& text, const QStringList& choices) override
    {
        static_cast<void>(text);
        return m_replay.choiceAnswer(choices);
    }
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget*) override
    {
        std::optional<QString> path = m_replay.dialogAnswer();
        if (path)
            dialog.FileName = *path;
        return path;
    }
    void Terminate() override { m_inner.Terminate(); }
    bool Ending() const override { return m_inner.Ending(); }
    std::unique_ptr<PollTimer> CreateTimer() override { return m_inner.CreateTimer(); }
    void noteHandlerRun(const QString& handler, const QString& detail) override
    {
        m_inner.noteHandlerRun(handler, detail);
    }

    int waits = 0;

private:
    TraceReplay& m_replay;
    Host& m_inner;
};

TraceReplay::TraceReplay(const QString& tracePath, const QString& module, Host& inner,
                         TracingComDriver& driver, std::ostream* traceFile, std::ostream& report)
    : m_tracePath(tracePath.toStdString()), m_module(module),
      m_host(std::make_unique<ReplayHost>(*this, inner)), m_driver(driver), m_traceFile(traceFile),
      m_report(report)
{
    m_tee = std::make_unique<TeeBuffer>(m_record, m_traceFile);
    m_recordOut = std::make_unique<std::ostream>(m_tee.get());
    m_trace = std::make_unique<ProtocolTrace>(*m_recordOut);
    m_driver.setTrace(m_trace.get());

    std::ifstream in(m_tracePath);
    if (!in) {
        m_error = "cannot read the trace " + m_tracePath;
        return;
    }
    const TraceFile file = readTrace(in);
    if (file.runs.empty()) {
        m_error = "the trace " + m_tracePath + " holds no run (no \"===\" header line)";
        return;
    }
    // Lines that cannot be read are left out, and said so.
    for (const std::string& problem : file.problems)
        m_report << "replay of " << m_tracePath << ": left out " << problem << '\n';
    m_run = file.runs.back();
    m_script = replayScriptOf(m_run);
    if (m_module.isEmpty())
        m_module = QString::fromStdString(m_run.modulePath);

    const std::vector<TraceEvent>& events = m_run.events;
    std::size_t sent = 0;
    std::size_t read = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TraceEvent& event = events[i];
        m_endUs = std::max(m_endUs, event.timeUs);
        switch (event.kind) {
        case TraceEvent::Kind::Sent:
            sent += event.bytes.size();
            break;
        case TraceEvent::Kind::Received:
            read += event.bytes.size();
            break;
        case TraceEvent::Kind::Action: {
            Step step{event.line, event.timeUs, event.text, event.detail, {}, sent, read};
            // A key press is followed by the handler it ran.
            if (event.text == "Key" && i + 1 < events.size() &&
                events[i + 1].kind == TraceEvent::Kind::Action) {
                step.key = event.detail;
                step.handler = events[i + 1].text;
                step.detail = events[i + 1].detail;
                ++i;
            }
            m_steps.push_back(std::move(step));
            break;
        }
        case TraceEvent::Kind::Message: {
            // Up until its close; a trace from before closes were recorded
            // shows the next line instead.
            std::int64_t closed = event.timeUs;
            for (std::size_t j = i + 1; j < events.size(); ++j) {
                if (events[j].kind == TraceEvent::Kind::Message)
                    break;
                if (events[j].kind == TraceEvent::Kind::MessageClosed) {
                    closed = events[j].timeUs;
                    break;
                }
                if (j == i + 1)
                    closed = events[j].timeUs;
            }
            m_boxes.push_back({event.line, event.text, closed - event.timeUs});
            break;
        }
        case TraceEvent::Kind::Dialog:
            m_dialogs.push_back(event.text.empty() ? std::nullopt
                                                   : std::optional<std::string>(event.text));
            break;
        case TraceEvent::Kind::Chosen:
            m_choices.push_back(event.text);
            break;
        default:
            break;
        }
    }
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { performDue(); });
}

TraceReplay::~TraceReplay()
{
    m_driver.setTrace(nullptr);
}

Host& TraceReplay::host()
{
    return *m_host;
}

void TraceReplay::start(QWidget& window, const ProtocolTrace::RunHeader& header)
{
    m_window = &window;
    m_trace->header(header);
    window.activateWindow();
    m_clock.start();
    scheduleNext();
}

void TraceReplay::scheduleNext()
{
    const std::int64_t nowUs = m_clock.nsecsElapsed() / 1000;
    const std::int64_t atUs = m_nextStep < m_steps.size() ? m_steps[m_nextStep].timeUs : m_endUs;
    m_timer.start(static_cast<int>(
        std::clamp<std::int64_t>((atUs - nowUs + 999) / 1000, 0, 24 * 3600 * 1000)));
}

bool TraceReplay::windowBusy() const
{
    return QApplication::activeModalWidget() != nullptr || m_host->waits > 0;
}

void TraceReplay::performDue()
{
    if (m_status || m_window.isNull())
        return;
    if (windowBusy()) {
        m_timer.start(kBusyRetryMs);
        return;
    }
    if (m_nextStep >= m_steps.size()) {
        endWhenWritten();
        return;
    }
    // The window has not yet sent or read what it had before this action:
    // it waits for the wire a while, then goes on (the report will tell).
    const std::int64_t nowUs = m_clock.nsecsElapsed() / 1000;
    const auto [sent, read] = bytesSoFar();
    if (sent < m_steps[m_nextStep].sentBefore || read < m_steps[m_nextStep].readBefore) {
        if (!m_waitingSinceUs)
            m_waitingSinceUs = nowUs;
        if (nowUs - *m_waitingSinceUs < kMostWaitForWritesUs) {
            m_timer.start(kBusyRetryMs);
            return;
        }
    }
    m_waitingSinceUs.reset();
    const Step step = m_steps[m_nextStep++];
    // Exit ends the replay: its verdict first.
    if (step.handler == "SpeedButton7Click" && step.key.empty()) {
        m_nextStep = m_steps.size();
        endWhenWritten();
        return;
    }
    // What the window showed before the action, for comparing with the
    // session that was recorded.
    m_report << "before line " << step.line << " (" << step.handler
             << "): " << windowSnapshot(*m_window) << '\n';
    perform(step);
    if (!m_status)
        scheduleNext();
}

void TraceReplay::perform(const Step& step)
{
    QWidget& window = *m_window;
    auto* grid = window.findChild<QTableView*>(QStringLiteral("StringGrid1"));
    if (const std::optional<int> row = rowOf(step.detail); row && grid && grid->model()) {
        const QModelIndex index = grid->model()->index(*row - 1, 0);
        grid->setCurrentIndex(index);
    }
    if (const std::optional<QString> start = memoryStartOf(step.detail)) {
        if (auto* box = window.findChild<QLineEdit*>(QStringLiteral("Edit1")))
            box->setText(*start);
    }
    if (const std::optional<std::string> port = portOf(step.detail)) {
        if (auto* box = window.findChild<QComboBox*>(QStringLiteral("ComboBox1")))
            box->setCurrentText(QString::fromStdString(*port));
    }
    if (!step.key.empty()) {
        const QKeySequence sequence =
            QKeySequence::fromString(QString::fromStdString(step.key), QKeySequence::PortableText);
        if (sequence.isEmpty()) {
            noteWindowDeparture("line " + std::to_string(step.line) + ": no such key \"" +
                                step.key + "\"");
            return;
        }
        // A window's keys act in the active window only.
        if (!window.isActiveWindow()) {
            window.activateWindow();
            QApplication::setActiveWindow(&window);
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        const QKeyCombination key = sequence[0];
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
        QApplication::sendEvent(target, &release);
        return;
    }
    if (step.handler == "StringGrid1DblClick" && grid) {
        emit grid->doubleClicked(grid->currentIndex());
        return;
    }
    if (step.handler == "TabControl1Change") {
        auto* tabs = window.findChild<QTabBar*>(QStringLiteral("TabControl1"));
        if (const std::optional<int> tab = tabOf(step.detail); tabs && tab) {
            tabs->setCurrentIndex(*tab);
            return;
        }
    }
    for (const QString& name : controlNamesOf(step.handler)) {
        if (auto* button = window.findChild<QAbstractButton*>(name)) {
            button->click();
            return;
        }
    }
    noteWindowDeparture("line " + std::to_string(step.line) + ": no control for the action " +
                        step.handler);
}

std::vector<std::vector<std::uint8_t>> TraceReplay::writesSoFar() const
{
    std::istringstream in(m_record.str());
    const TraceFile file = readTrace(in);
    std::vector<std::vector<std::uint8_t>> writes;
    if (!file.runs.empty())
        for (const TraceEvent& event : file.runs.back().events)
            if (event.kind == TraceEvent::Kind::Sent)
                writes.push_back(event.bytes);
    return writes;
}

std::pair<std::size_t, std::size_t> TraceReplay::bytesSoFar() const
{
    std::istringstream in(m_record.str());
    const TraceFile file = readTrace(in);
    std::pair<std::size_t, std::size_t> bytes{0, 0};
    if (!file.runs.empty())
        for (const TraceEvent& event : file.runs.back().events) {
            if (event.kind == TraceEvent::Kind::Sent)
                bytes.first += event.bytes.size();
            else if (event.kind == TraceEvent::Kind::Received)
                bytes.second += event.bytes.size();
        }
    return bytes;
}

// The last writes may still be under way: the replay waits for them a while
// beyond the trace's end.
void TraceReplay::endWhenWritten()
{
    const std::int64_t nowUs = m_clock.nsecsElapsed() / 1000;
    const std::size_t sent = bytesSoFar().first;
    const bool late = nowUs < m_endUs + kSettleUs;
    const bool waitingForBytes = sent < m_script.sentBytes() && nowUs < m_endUs + kMostLateUs;
    if (late || waitingForBytes || windowBusy()) {
        m_timer.start(100);
        return;
    }
    report();
    QCoreApplication::exit(*m_status);
}

void TraceReplay::noteWindowDeparture(const std::string& text)
{
    m_windowDepartures.push_back(text);
}

void TraceReplay::report()
{
    if (m_status)
        return;
    for (std::size_t i = m_nextBox; i < m_boxes.size(); ++i)
        noteWindowDeparture("line " + std::to_string(m_boxes[i].line) + ": the message \"" +
                            m_boxes[i].text + "\", which the window did not show");
    m_nextBox = m_boxes.size();
    const std::vector<std::vector<std::uint8_t>> writes = writesSoFar();
    const std::optional<WireDeparture> departure = compareWire(m_script.writes, writes);
    m_report << "replay of " << m_tracePath << ": ";
    if (departure)
        m_report << "the wire departs from the trace at " << departure->text() << '\n';
    else
        m_report << "in step with the trace: " << writes.size() << " writes as recorded\n";
    // The exit status follows the wire alone: a message may name this
    // machine's device where the trace names the other's.
    for (const std::string& text : m_windowDepartures)
        m_report << "  the window differs from the trace at " << text << '\n';
    m_status = departure ? 1 : 0;
    m_report.flush();
}

int TraceReplay::finish(int status)
{
    m_timer.stop();
    if (!m_status && !m_error.empty())
        return status;
    report();
    return *m_status;
}

int TraceReplay::choiceAnswer(const QStringList& choices)
{
    // The choice taken as recorded; a trace without it answers as a box
    // closed without a choice.
    if (m_nextChoice >= m_choices.size())
        return -1;
    return static_cast<int>(choices.indexOf(QString::fromStdString(m_choices[m_nextChoice++])));
}

std::optional<QString> TraceReplay::dialogAnswer()
{
    // A trace from before the dialog's answers were recorded opened its
    // module with each open.
    std::optional<std::string> recorded;
    if (m_nextDialog < m_dialogs.size())
        recorded = m_dialogs[m_nextDialog++];
    else if (!m_run.modulePath.empty())
        recorded = m_run.modulePath;
    else if (!m_module.isEmpty())
        return m_module;
    if (!recorded)
        return std::nullopt;
    // The module given on the command line stands in for the trace's own.
    if (!m_module.isEmpty() && (*recorded == m_run.modulePath || m_run.modulePath.empty()))
        return m_module;
    return QString::fromStdString(*recorded);
}

int TraceReplay::closeAfterMs(const QString& text)
{
    if (m_nextBox >= m_boxes.size()) {
        noteWindowDeparture("a message the trace does not show: \"" + text.toStdString() + "\"");
        return 0;
    }
    const Box& box = m_boxes[m_nextBox++];
    if (box.text != text.toStdString())
        noteWindowDeparture("line " + std::to_string(box.line) + ": the message \"" +
                            text.toStdString() + "\" where the trace shows \"" + box.text + "\"");
    return static_cast<int>(std::clamp<std::int64_t>(box.shownForUs / 1000, 0, 3600 * 1000));
}
