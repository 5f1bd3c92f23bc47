#include "session_engine.h"

#include "hex_text.h"
#include "program_image.h"
#include "source_grid.h"

#include <algorithm>
#include <utility>

// The queue's side of the line.
class SessionEngine::Line final : public RequestQueue::Line
{
public:
    explicit Line(SessionEngine& engine) : m_engine(engine) {}
    bool canSend() override
    {
        // Nothing goes out between the pieces of a report, nor before a
        // whole dump was seen to stand alone.
        return m_engine.m_line && !m_engine.m_line->gone() &&
               m_engine.m_state != SessionState::NotConnected &&
               !m_engine.m_incoming.midMessage();
    }
    std::int32_t send(const monitor::Frame& frame) override { return m_engine.m_line->send(frame); }

private:
    SessionEngine& m_engine;
};

SessionEngine::SessionEngine()
    : m_queueLine(std::make_unique<Line>(*this)),
      m_breakpoints(m_queue, [this](const std::string& text) { say(text); },
                    [this](const std::string& text) { note(text); }),
      m_picture(m_queue, m_breakpoints), m_incoming([this](const std::string& text) { say(text); }),
      m_steps(m_queue, m_breakpoints, m_list, m_picture,
              [this](const std::string& text) { say(text); },
              [this] { queueRun(); }),
      m_stops(m_state, m_queue, m_picture, m_steps, [this](const std::string& text) { say(text); },
              [this](const std::string& text) { note(text); })
{
    m_steps.setLines(&m_lines);
}

SessionEngine::~SessionEngine() = default;

void SessionEngine::attach(SessionLine& line, SessionObserver& observer)
{
    m_line = &line;
    m_observer = &observer;
}

void SessionEngine::setProgramImage(const ProgramImage* image)
{
    m_image = image;
    m_breakpoints.setProgramImage(image);
    m_steps.setProgramImage(image);
    changed();
}

void SessionEngine::setLines(const SourceGrid& grid)
{
    m_grid = &grid;
    m_linesVersion = grid.addressVersion() - 1;
}

const LineMap& SessionEngine::lines()
{
    if (m_grid && m_grid->addressVersion() != m_linesVersion) {
        m_lines = LineMap::fromGrid(*m_grid);
        m_linesVersion = m_grid->addressVersion();
    }
    return m_lines;
}

// --- What the window shows ------------------------------------------------------

SessionSnapshot SessionEngine::snapshot() const
{
    SessionSnapshot s;
    s.state = m_state;
    m_picture.describe(s);
    m_list.describe(s);
    s.lastStopCause = m_steps.lastStopCause();
    s.runCause = m_steps.runCause();
    s.sequenceUnderWay = sequenceUnderWay();
    s.outOfStep = outOfStep();
    if (const RequestQueue::Request* awaited = m_queue.awaited()) {
        s.awaiting = awaited->what;
        s.awaitedSinceMs = awaited->sentAt;
    }
    s.canLoad = canLoad();
    s.canRun = canRun();
    s.canBreak = canBreak();
    s.canReset = canReset();
    s.canToggleBreakpoints = canToggleBreakpoints();
    return s;
}

void SessionEngine::setIp(std::int32_t address)
{
    m_picture.setIp(address);
    changed();
}

// --- What may start now ------------------------------------------------------

bool SessionEngine::canLoad() const
{
    return m_state != SessionState::Running && m_state != SessionState::StopReported &&
           !m_steps.stepping() && !outOfStep();
}

bool SessionEngine::canRun() const
{
    return (m_state == SessionState::Loaded || m_state == SessionState::Stopped) &&
           !sequenceUnderWay();
}

bool SessionEngine::canBreak() const
{
    return m_state == SessionState::Running;
}

bool SessionEngine::canReset() const
{
    return m_state == SessionState::Stopped && !sequenceUnderWay();
}

bool SessionEngine::canToggleBreakpoints() const
{
    return (m_state == SessionState::Loaded || m_state == SessionState::Stopped) &&
           !m_steps.stepping() && !outOfStep();
}

bool SessionEngine::linked() const
{
    return m_state != SessionState::NotConnected && m_state != SessionState::Connecting;
}

// --- Helpers -------------------------------------------------------------------

std::int64_t SessionEngine::now() const
{
    return m_observer ? m_observer->nowMs() : 0;
}

void SessionEngine::say(const std::string& text)
{
    if (m_observer)
        m_observer->message(text);
}

void SessionEngine::note(const std::string& text)
{
    if (m_observer)
        m_observer->noteEvent(text);
}

void SessionEngine::changed()
{
    if (m_observer)
        m_observer->sessionChanged();
}

void SessionEngine::pump()
{
    m_queue.pump(*m_queueLine, now());
    changed();
}

// --- The poller's tick -------------------------------------------------------

std::int64_t SessionEngine::nextTickInMs()
{
    const std::int64_t at = now();
    if (const std::optional<std::int64_t> look = m_incoming.lookAt())
        return std::max<std::int64_t>(*look - at, 1);
    const std::int64_t next = m_queue.nextLookInMs(at);
    if (next < RequestQueue::kTickMs || outOfStep())
        return next;
    // A step's stop is the answer to its run: looked for soon after the run
    // went out, and less often the longer the line's code runs.
    if (m_state == SessionState::Running && m_steps.stepping())
        return std::clamp<std::int64_t>((at - m_runSentAt) / 10, RequestQueue::kLookAgainMs,
                                        RequestQueue::kTickMs);
    // Unasked reports are looked for every tick, a pause after one that read.
    return m_readLastTick ? next + kPauseMs : next;
}

SessionEngine::TickEnd SessionEngine::tick()
{
    if (!m_line || m_line->gone())
        return TickEnd::LineLost;
    lines();
    TickEnd end = TickEnd::Nothing;
    const std::int64_t at = now();
    const RequestQueue::Request* awaited = m_queue.awaited();
    const bool dumpAwaited = awaited && awaited->expect == RequestQueue::Expect::WholeDump;
    if (const std::optional<std::int64_t> look = m_incoming.lookAt(); look && at < *look) {
        return TickEnd::Nothing;
    } else if (look) {
        end = dumpAwaited ? readDump() : readReport();
    } else if (const std::optional<std::int64_t> pause = m_queue.pauseEnd()) {
        // Nothing else is read while a pause runs.
        if (at < *pause)
            return TickEnd::Nothing;
        pump();
        end = TickEnd::Read;
    } else if (outOfStep()) {
        tickOutOfStep();
    } else {
        end = dumpAwaited ? readDump() : readReport();
    }
    if (m_line->gone())
        return TickEnd::LineLost;
    m_readLastTick = end == TickEnd::Read;
    if (end == TickEnd::Nothing && !outOfStep()) {
        m_incoming.tellNoise();
        giveUpOverdue();
    }
    return end;
}

void SessionEngine::giveUpOverdue()
{
    if (const std::optional<std::string> text =
            m_queue.giveUpOverdue(now(), m_incoming.dumpBytesSoFar())) {
        m_incoming.clear();
        changed();
        note("Out of step: an answer did not come within 2 s");
        say(*text);
    }
}

void SessionEngine::tickOutOfStep()
{
    const std::int64_t at = now();
    m_incoming.clear();
    if (!m_line->receiveWaiting(monitor::kDumpSize).empty()) {
        m_queue.dropped(at);
        return;
    }
    if (m_queue.resyncIfQuiet(*m_queueLine, at)) {
        note("In step again: the line was quiet for 3 s");
        changed();
    }
}

SessionEngine::TickEnd SessionEngine::readDump()
{
    IncomingReader::DumpRead read = m_incoming.readDump(*m_line, now());
    switch (read.end) {
    case IncomingReader::DumpEnd::Nothing:
        return TickEnd::Nothing;
    case IncomingReader::DumpEnd::Gathering:
        giveUpOverdue();
        return TickEnd::Read;
    case IncomingReader::DumpEnd::Untrusted: {
        const RequestQueue::Request* awaited = m_queue.awaited();
        const std::string what = awaited ? awaited->what : std::string("a dump");
        const std::string text = m_queue.giveUpAwaited(
            now(), "Bytes that no request accounts for came with the board's answer (" + what +
                       "); it was dropped and nothing of it is shown.");
        changed();
        note("Out of step: bytes no request accounts for came with a dump");
        say(text);
        return TickEnd::Read;
    }
    case IncomingReader::DumpEnd::Whole:
        break;
    }
    m_queue.answered(read.bytes, *m_queueLine, now());
    changed();
    return TickEnd::Read;
}

SessionEngine::TickEnd SessionEngine::readReport()
{
    const bool midMessage = m_incoming.midMessage();
    const std::optional<std::vector<std::uint8_t>> report = m_incoming.readReport(*m_line, now());
    if (report) {
        actOnReportBytes(*report);
        return TickEnd::Read;
    }
    if (midMessage && !m_incoming.midMessage())
        pump(); // a report dropped in pieces: what waited for the line goes on
    return m_incoming.midMessage() || midMessage ? TickEnd::Read : TickEnd::Nothing;
}

void SessionEngine::actOnReportBytes(const std::vector<std::uint8_t>& bytes)
{
    std::array<std::uint8_t, monitor::kReportSize> report{};
    std::copy_n(bytes.begin(), report.size(), report.begin());
    const monitor::Report decoded = monitor::decodeReport(report);
    const RequestQueue::Request* awaited = m_queue.awaited();
    if (awaited && awaited->expect == RequestQueue::Expect::Report &&
        decoded.letter == awaited->letter) {
        m_queue.answered(bytes, *m_queueLine, now());
    } else {
        m_stops.actOnReport(decoded);
        pump();
    }
    changed();
}

// --- Readings ----------------------------------------------------------------

void SessionEngine::loadRegisters()
{
    if (!linked() || !canLoad() || !m_line || m_line->gone())
        return;
    m_picture.actionStarts();
    m_picture.queueReading();
    m_state = SessionState::Stopped;
    pump();
}

void SessionEngine::readPanels()
{
    if (!linked() || !canLoad() || !m_line || m_line->gone())
        return;
    if (m_state != SessionState::Stopped && m_state != SessionState::Loaded)
        return;
    m_picture.queuePanelReadings();
    pump();
}

void SessionEngine::selectArea(std::size_t area)
{
    m_picture.selectArea(area);
    changed();
}

void SessionEngine::setMemoryStart(std::int32_t address)
{
    m_picture.setMemoryStart(address);
}

// --- Connection and module ---------------------------------------------------

void SessionEngine::connecting()
{
    m_state = SessionState::Connecting;
    changed();
}

void SessionEngine::connected()
{
    m_queue.clear();
    m_incoming.clear();
    m_breakpoints.forgetAll();
    m_list.forgetAll();
    m_steps.reset();
    m_picture.forget();
    m_picture.running();
    m_picture.showStart();
    m_state = SessionState::Loaded;
    note("Connected: the program is on the board and waits for run or step");
    changed();
}

void SessionEngine::disconnected()
{
    m_queue.clear();
    m_incoming.clear();
    m_steps.reset();
    m_state = SessionState::NotConnected;
    note("Not connected");
    changed();
}

bool SessionEngine::breakpointsPlanted() const
{
    return std::any_of(m_breakpoints.table().begin(), m_breakpoints.table().end(),
                       [](const BreakpointEntry& entry) { return entry.Address != 0; });
}

bool SessionEngine::takeOutBreakpoints()
{
    if (!linked() || m_state == SessionState::Running || m_state == SessionState::StopReported)
        return false;
    if (breakpointsPlanted()) {
        m_breakpoints.clearAll();
        pump();
    }
    return sequenceUnderWay();
}

void SessionEngine::showStartAddress()
{
    m_picture.showStart();
    changed();
}

void SessionEngine::showNoAddress()
{
    m_picture.showUnknown();
    changed();
}

bool SessionEngine::mayOpenModule()
{
    if (linked() && breakpointsPlanted() && m_state != SessionState::Loaded &&
        m_state != SessionState::Stopped) {
        say("The program on the board runs with breakpoints planted in it. Press break first: "
            "they are taken out of the program when the next module opens.");
        return false;
    }
    return m_state != SessionState::Connecting;
}

void SessionEngine::moduleReplaced()
{
    if (linked()) {
        // The board gets every saved word back before the table is
        // forgotten; a word still on its way is handed back when it comes.
        m_breakpoints.clearAll();
        m_steps.reset();
        pump();
    }
    m_breakpoints.forgetAll();
    m_list.forgetAll();
    changed();
}

void SessionEngine::clearPicture()
{
    m_picture.running();
    m_picture.forget();
    changed();
}

// --- Breakpoints -------------------------------------------------------------

void SessionEngine::toggleBreakpoint(int row)
{
    toggleInTurn(row, 0);
}

void SessionEngine::toggleBreakpointAt(std::int32_t address)
{
    toggleInTurn(0, address);
}

// A double click on a line, or on an instruction: set or clear the
// breakpoint at its address, now or when a sequence under way has its
// answers. A line without code has no address to stop at; it changes
// nothing.
void SessionEngine::toggleInTurn(int row, std::int32_t address)
{
    if (!canToggleBreakpoints())
        return;
    if (sequenceUnderWay() && !m_queue.inTurn()) {
        RequestQueue::Request request;
        request.act = [this, row, address] { toggleInTurn(row, address); };
        m_queue.enqueue(std::move(request));
        changed();
        return;
    }
    if (address == 0)
        address = lines().addressOfRow(row);
    else
        row = lines().firstRowAt(address);
    if (address == 0)
        return;
    if (m_list.find(address))
        m_list.remove(address);
    else if (m_breakpoints.find(address) == 0)
        m_list.add(row, address);
    if (!m_queue.inTurn())
        pump();
}

void SessionEngine::changeBreakpointsInTurn(const std::function<void()>& change)
{
    if (!canToggleBreakpoints())
        return;
    if (sequenceUnderWay() && !m_queue.inTurn()) {
        RequestQueue::Request request;
        request.act = [this, change] { changeBreakpointsInTurn(change); };
        m_queue.enqueue(std::move(request));
        changed();
        return;
    }
    change();
    if (!m_queue.inTurn())
        pump();
}

void SessionEngine::switchBreakpoint(std::int32_t address, bool on)
{
    changeBreakpointsInTurn([this, address, on] {
        if (on)
            m_list.switchOn(address);
        else
            m_list.switchOff(address);
    });
}

void SessionEngine::removeBreakpoint(std::int32_t address)
{
    changeBreakpointsInTurn([this, address] { m_list.remove(address); });
}

void SessionEngine::removeAllBreakpoints()
{
    changeBreakpointsInTurn([this] { m_list.removeAll(); });
}

// --- Run, break, reset -------------------------------------------------------

void SessionEngine::queueRun()
{
    RequestQueue::Request request;
    request.bytes = monitor::runCommand();
    request.onSent = [this](std::int32_t) {
        if (!m_steps.stepping())
            m_steps.plainRun();
        m_state = SessionState::Running;
        m_runSentAt = now();
        m_picture.running();
    };
    m_queue.enqueue(std::move(request));
}

void SessionEngine::run()
{
    if (!canRun())
        return;
    m_picture.actionStarts();
    m_picture.showIpLine();
    queueRun();
    pump();
}

void SessionEngine::breakProgram()
{
    if (!canBreak() || !m_line)
        return;
    // Break goes out at once, also while the line is out of step: it expects
    // no answer of its own.
    m_line->send(monitor::breakCommand());
}

void SessionEngine::resetProgram()
{
    if (!canReset())
        return;
    m_picture.actionStarts();
    RequestQueue::Request request;
    request.bytes = monitor::resetCommand();
    m_queue.enqueue(std::move(request));
    pump();
}

// --- Steps ---------------------------------------------------------------------

void SessionEngine::startStep(const std::function<void()>& begin)
{
    if (!canRun())
        return;
    lines();
    m_picture.actionStarts();
    begin();
    pump();
}

void SessionEngine::step(int selectedRow)
{
    startStep([&] { m_steps.step(selectedRow); });
}

void SessionEngine::runToLine(int row)
{
    startStep([&] { m_steps.runToLine(row); });
}

void SessionEngine::stepInstruction()
{
    startStep([&] { m_steps.stepInstruction(); });
}

void SessionEngine::stepInto()
{
    startStep([&] { m_steps.stepInto(); });
}

void SessionEngine::stepOut()
{
    startStep([&] { m_steps.stepOut(); });
}
