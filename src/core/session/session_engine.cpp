#include "session_engine.h"

#include "hex_text.h"
#include "program_image.h"

#include <algorithm>
#include <utility>

namespace {

// How long a whole dump must be followed by silence before it is taken:
// bytes right behind it belong to no request, and neither does the dump
// they came with.
constexpr std::int64_t kDumpSettleMs = 4;

bool isReportLetter(std::uint8_t byte)
{
    switch (byte) {
    case 'A': case 'B': case 'C': case 'I': case 'M': case 'N': case 'P': case 'R': case 'S':
        return true;
    default:
        return false;
    }
}

} // namespace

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
               m_engine.m_state != SessionState::NotConnected && !m_engine.m_reportPiece &&
               !m_engine.m_dumpWholeAt;
    }
    std::int32_t send(const monitor::Frame& frame) override { return m_engine.m_line->send(frame); }

private:
    SessionEngine& m_engine;
};

SessionEngine::SessionEngine()
    : m_queueLine(std::make_unique<Line>(*this)),
      m_breakpoints(m_queue, [this](const std::string& text) { say(text); }),
      m_picture(m_queue, m_breakpoints),
      m_steps(m_queue, m_breakpoints, m_picture, [this](const std::string& text) { say(text); },
              [this] { queueRun(); })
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

void SessionEngine::setLines(LineMap lines)
{
    m_lines = std::move(lines);
}

// --- What the window shows ------------------------------------------------------

SessionSnapshot SessionEngine::snapshot() const
{
    SessionSnapshot s;
    s.state = m_state;
    s.ip = m_picture.ip();
    s.ipIsStart = m_picture.ipIsStart();
    s.ipLineCount = m_picture.ipLineCount();
    s.reason = m_picture.reason();
    s.standingReason = m_picture.standingReason();
    s.psw = m_picture.psw();
    s.stoppedWithoutPicture = m_picture.stoppedWithoutPicture();
    s.lastStopCause = m_steps.lastStopCause();
    s.runCause = m_steps.runCause();
    s.breakpointAction = m_breakpoints.lastAction();
    s.registers = m_picture.registers();
    s.memoryArea = m_picture.memoryArea();
    s.memoryStarts = m_picture.memoryStarts();
    for (std::size_t area = 1; area <= kMemoryAreaCount; ++area)
        s.memory[area - 1] = m_picture.memory(area);
    s.cpu = m_picture.cpu();
    for (const BreakpointEntry& entry : m_breakpoints.table())
        if (entry.Address != 0)
            s.breakpoints.push_back(entry.Address);
    s.markedRows.assign(m_breakpoints.markedRows().begin(), m_breakpoints.markedRows().end());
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
    if (m_reportPiece)
        return std::max<std::int64_t>(m_reportPiece->lookAt - at, 1);
    if (m_dumpWholeAt)
        return std::max<std::int64_t>(*m_dumpWholeAt + kDumpSettleMs - at, 1);
    return m_queue.nextLookInMs(at);
}

std::vector<std::uint8_t> SessionEngine::take(std::size_t max)
{
    std::vector<std::uint8_t> bytes;
    const std::size_t fromUnread = std::min(max, m_unread.size());
    bytes.assign(m_unread.begin(), m_unread.begin() + static_cast<std::ptrdiff_t>(fromUnread));
    m_unread.erase(m_unread.begin(), m_unread.begin() + static_cast<std::ptrdiff_t>(fromUnread));
    if (bytes.size() < max) {
        const std::vector<std::uint8_t> more = m_line->receiveWaiting(max - bytes.size());
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

SessionEngine::TickEnd SessionEngine::tick()
{
    if (!m_line || m_line->gone())
        return TickEnd::LineLost;
    TickEnd end = TickEnd::Nothing;
    const std::int64_t at = now();
    if (m_reportPiece) {
        if (at < m_reportPiece->lookAt)
            return TickEnd::Nothing;
        end = readRestOfReport();
    } else if (m_dumpWholeAt) {
        if (at < *m_dumpWholeAt + kDumpSettleMs)
            return TickEnd::Nothing;
        end = takeWholeDump();
    } else if (const std::optional<std::int64_t> pause = m_queue.pauseEnd()) {
        // Nothing else is read while a pause runs.
        if (at < *pause)
            return TickEnd::Nothing;
        pump();
        end = TickEnd::Read;
    } else if (outOfStep()) {
        tickOutOfStep();
    } else {
        const RequestQueue::Request* awaited = m_queue.awaited();
        const bool dump = awaited && awaited->expect == RequestQueue::Expect::Dump;
        end = dump ? readDump() : readReport();
    }
    if (m_line->gone())
        return TickEnd::LineLost;
    if (end == TickEnd::Nothing && !outOfStep()) {
        tellNoise();
        giveUpOverdue();
    }
    return end;
}

void SessionEngine::giveUpOverdue()
{
    if (const std::optional<std::string> text = m_queue.giveUpOverdue(now(), m_dumpBytes.size())) {
        m_dumpBytes.clear();
        m_dumpWholeAt.reset();
        m_unread.clear();
        changed();
        say(*text);
    }
}

void SessionEngine::tickOutOfStep()
{
    const std::int64_t at = now();
    m_unread.clear();
    if (!m_line->receiveWaiting(monitor::kDumpSize).empty()) {
        m_queue.dropped(at);
        return;
    }
    if (m_queue.resyncIfQuiet(*m_queueLine, at))
        changed();
}

SessionEngine::TickEnd SessionEngine::readDump()
{
    const std::vector<std::uint8_t> bytes = take(monitor::kDumpSize - m_dumpBytes.size());
    if (bytes.empty())
        return TickEnd::Nothing;
    // A dump may come in pieces on a slow line: it is read whole or not at
    // all, never as reports.
    m_dumpBytes.insert(m_dumpBytes.end(), bytes.begin(), bytes.end());
    if (m_dumpBytes.size() < monitor::kDumpSize) {
        giveUpOverdue();
        return TickEnd::Read;
    }
    m_dumpWholeAt = now();
    return TickEnd::Read;
}

SessionEngine::TickEnd SessionEngine::takeWholeDump()
{
    m_dumpWholeAt.reset();
    std::vector<std::uint8_t> dump = std::exchange(m_dumpBytes, {});
    if (!take(1).empty()) {
        // More came right behind it: some of these bytes belong to no
        // request, and nothing tells which. None of them is shown.
        m_unread.clear();
        const std::string text = m_queue.giveUpAwaited(
            now(), "Bytes that no request accounts for came with the board's answer (" +
                       m_queue.awaited()->what + "); it was dropped and nothing of it is shown.");
        changed();
        say(text);
        return TickEnd::Read;
    }
    m_queue.answered(dump, *m_queueLine, now());
    changed();
    return TickEnd::Read;
}

void SessionEngine::dropNoise(std::uint8_t byte)
{
    if (m_noise.first.size() < 3)
        m_noise.first += static_cast<char>(byte);
    ++m_noise.count;
}

void SessionEngine::tellNoise()
{
    if (m_noise.count == 0)
        return;
    const Noise noise = std::exchange(m_noise, {});
    say("Got: " + noise.first + " (" + std::to_string(noise.count) +
        (noise.count == 1 ? " byte" : " bytes") +
        " that began no report of the monitor's, dropped)");
}

SessionEngine::TickEnd SessionEngine::readReport()
{
    std::vector<std::uint8_t> bytes = take(monitor::kReportSize);
    if (bytes.empty())
        return TickEnd::Nothing;
    // A byte that begins no report is dropped alone: a report behind it is
    // read whole.
    while (!bytes.empty() && !isReportLetter(bytes.front())) {
        dropNoise(bytes.front());
        bytes.erase(bytes.begin());
        const std::vector<std::uint8_t> more = take(1);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    if (bytes.empty())
        return TickEnd::Read;
    tellNoise();
    if (bytes.size() < monitor::kReportSize) {
        // The rest may still be on the line: it is looked for when its
        // bytes can have come.
        const std::int64_t rest = lineMs(monitor::kReportSize - bytes.size());
        m_reportPiece = ReportPiece{std::move(bytes), now() + rest + RequestQueue::kLookAgainMs, false};
        return TickEnd::Read;
    }
    actOnReportBytes(bytes);
    return TickEnd::Read;
}

SessionEngine::TickEnd SessionEngine::readRestOfReport()
{
    ReportPiece& piece = *m_reportPiece;
    const std::size_t rest = monitor::kReportSize - piece.bytes.size();
    const std::vector<std::uint8_t> more = piece.shortOnce ? m_line->receive(rest) : take(rest);
    piece.bytes.insert(piece.bytes.end(), more.begin(), more.end());
    if (piece.bytes.size() == monitor::kReportSize) {
        const std::vector<std::uint8_t> bytes = std::move(piece.bytes);
        m_reportPiece.reset();
        actOnReportBytes(bytes);
        return TickEnd::Read;
    }
    if (!piece.shortOnce) {
        // Still short once its bytes' time on the line has passed: the rest
        // of a report that came in pieces is read after the pause.
        piece.shortOnce = true;
        piece.lookAt = now() + kPauseMs;
        say("weniger als 4 Zeichen");
        return TickEnd::Read;
    }
    // Both pieces are dropped; what waited for the line goes on.
    m_reportPiece.reset();
    say("Problem");
    pump();
    return TickEnd::Nothing;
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
        changed();
        return;
    }
    actOnReport(decoded);
}

// --- Reports -----------------------------------------------------------------

void SessionEngine::actOnReport(const monitor::Report& report)
{
    switch (report.kind) {
    case monitor::ReportKind::Stop:
        m_queue.inTurn([&] { actOnStop(report); });
        break;
    case monitor::ReportKind::SavedWord:
        // No set awaits it: a stray report, which must not be taken for one.
        say("no breakpoint!");
        break;
    case monitor::ReportKind::Psw:
        // A PSW nobody asked for stands for nothing; the picture is read.
        m_queue.inTurn([&] {
            m_picture.setPsw(report.psw);
            carryOnAfterStop();
        });
        break;
    case monitor::ReportKind::Reset:
        m_queue.inTurn([&] { actOnReset(); });
        break;
    case monitor::ReportKind::Unknown:
        say(report.unknownText);
        break;
    }
    pump();
}

void SessionEngine::actOnStop(const monitor::Report& report)
{
    // Outside a step, the person saw the picture before this stop.
    if (!m_steps.stepping())
        m_picture.actionStarts();
    const StopReason reason = stopReasonOfLetter(report.letter);
    if (!report.asksForPsw) {
        m_picture.stopped(report.stopAddress, reason, true);
        return;
    }
    m_picture.stopped(report.stopAddress, reason, false);
    // Stopped: break is off, and the picture is on its way. A second stop
    // report meanwhile (a break that crossed the stop on the line) asks for
    // no second PSW, whose report would land in the register dump.
    m_state = SessionState::StopReported;
    if (m_picture.pswAwaited())
        return;
    m_picture.queuePsw([this] { carryOnAfterStop(); });
}

// The stop's PSW is in (or given up): a step under way ends, and the
// registers and memory are read.
void SessionEngine::carryOnAfterStop()
{
    const bool followOn = m_steps.stopped();
    m_picture.queueReading();
    m_state = SessionState::Stopped;
    if (followOn) {
        RequestQueue::Request next;
        next.act = [this] { m_steps.followOn(); };
        m_queue.enqueue(std::move(next));
    }
}

// The program starts afresh: nothing shown of its run so far holds.
void SessionEngine::actOnReset()
{
    m_picture.reset();
    RequestQueue::Request request;
    request.bytes = monitor::startAddressCommand(m_picture.ip());
    m_queue.enqueue(std::move(request));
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
    m_reportPiece.reset();
    m_dumpBytes.clear();
    m_dumpWholeAt.reset();
    m_unread.clear();
    m_noise = {};
    m_breakpoints.forgetAll();
    m_steps.reset();
    m_picture.forget();
    m_picture.running();
    m_picture.showStart();
    m_state = SessionState::Loaded;
    changed();
}

void SessionEngine::disconnected()
{
    m_queue.clear();
    m_reportPiece.reset();
    m_dumpBytes.clear();
    m_dumpWholeAt.reset();
    m_unread.clear();
    m_steps.reset();
    m_state = SessionState::NotConnected;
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
        address = m_lines.addressOfRow(row);
    else
        row = m_lines.firstRowAt(address);
    if (address == 0)
        return;
    if (const std::size_t entry = m_breakpoints.find(address))
        m_breakpoints.clear(entry);
    else
        m_breakpoints.set(row, address);
    if (!m_queue.inTurn())
        pump();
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

void SessionEngine::step(int selectedRow)
{
    if (!canRun())
        return;
    m_picture.actionStarts();
    m_steps.step(selectedRow);
    pump();
}

void SessionEngine::runToLine(int row)
{
    if (!canRun())
        return;
    m_picture.actionStarts();
    m_steps.runToLine(row);
    pump();
}

void SessionEngine::stepInstruction()
{
    if (!canRun())
        return;
    m_picture.actionStarts();
    m_steps.stepInstruction();
    pump();
}

void SessionEngine::stepInto()
{
    if (!canRun())
        return;
    m_picture.actionStarts();
    m_steps.stepInto();
    pump();
}

void SessionEngine::stepOut()
{
    if (!canRun())
        return;
    m_picture.actionStarts();
    m_steps.stepOut();
    pump();
}
