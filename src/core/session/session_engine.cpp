#include "session_engine.h"

#include "c166_decoder.h"
#include "hex_text.h"
#include "program_image.h"
#include "row_walks.h"
#include "source_grid.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kMarkColumn = SourceGrid::kMarkColumn;

MonitorSession::Dump dumpOf(const std::vector<std::uint8_t>& bytes)
{
    MonitorSession::Dump dump{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), dump.size()), dump.begin());
    return dump;
}

constexpr std::size_t kSpIndex = 9;
// How many instructions a walk of the code reads at most.
constexpr int kWalkLimit = 4096;
// How many single instructions a step into or out goes on by at most.
constexpr int kFollowOnLimit = 64;

// The first row whose code starts at `address`; 0 when none does.
int rowAt(const SourceGrid& grid, std::int32_t address)
{
    for (int row = 1; row < grid.RowCount() - 1; ++row)
        if (grid.addressOfRow(row) == address)
            return row;
    return 0;
}

bool isReturn(c166::Flow flow)
{
    return flow == c166::Flow::Return || flow == c166::Flow::ReturnSegment ||
           flow == c166::Flow::ReturnPop || flow == c166::Flow::ReturnInterrupt;
}

std::uint16_t wordOf(const MonitorSession::Dump& dump, std::size_t index)
{
    return static_cast<std::uint16_t>(dump[2 * index] << 8 | dump[2 * index + 1]);
}

} // namespace

std::uint16_t SessionEngine::cpuWord(const Dump& dump, std::size_t index)
{
    return wordOf(dump, index);
}

SessionEngine::SessionEngine(WindowState& state, SourceGrid& grid) : m_state(state), m_grid(grid) {}

void SessionEngine::attach(SessionLine& line, SessionObserver& observer)
{
    m_line = &line;
    m_observer = &observer;
}

// --- What may start now ------------------------------------------------------

bool SessionEngine::sequenceUnderWay() const
{
    return m_awaited.has_value() || !m_queue.empty() || outOfStep();
}

bool SessionEngine::canLoad() const
{
    const SessionState state = m_state.State;
    return state != SessionState::Running && state != SessionState::StopReported &&
           !m_state.Stepping && !outOfStep();
}

bool SessionEngine::canRun() const
{
    const SessionState state = m_state.State;
    return (state == SessionState::Loaded || state == SessionState::Stopped) &&
           !sequenceUnderWay();
}

bool SessionEngine::canBreak() const
{
    return m_state.State == SessionState::Running;
}

bool SessionEngine::canReset() const
{
    return m_state.State == SessionState::Stopped && !sequenceUnderWay();
}

bool SessionEngine::canToggleBreakpoints() const
{
    const SessionState state = m_state.State;
    return (state == SessionState::Loaded || state == SessionState::Stopped) &&
           !m_state.Stepping && !outOfStep();
}

// --- The queue ---------------------------------------------------------------

std::int64_t SessionEngine::now()
{
    return m_observer ? m_observer->nowMs() : 0;
}

void SessionEngine::message(const std::string& text)
{
    if (m_observer)
        m_observer->message(text);
}

void SessionEngine::changed()
{
    if (m_observer)
        m_observer->sessionChanged();
}

void SessionEngine::setState(SessionState state)
{
    m_state.State = state;
}

void SessionEngine::enqueue(Request request)
{
    if (m_continuation)
        m_continuation->push_back(std::move(request));
    else
        m_queue.push_back(std::move(request));
}

void SessionEngine::continueWith(const std::function<void()>& act)
{
    std::vector<Request> added;
    std::vector<Request>* const outer = std::exchange(m_continuation, &added);
    act();
    m_continuation = outer;
    if (outer) {
        for (Request& request : added)
            outer->push_back(std::move(request));
        return;
    }
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        m_queue.push_front(std::move(*it));
}

void SessionEngine::pump()
{
    // Nothing goes out between the pieces of a report.
    while (!m_awaited && !m_reportPiece && !m_queue.empty() && !outOfStep() && m_line &&
           !m_line->gone() && m_state.State != SessionState::NotConnected) {
        if (Request& next = m_queue.front(); next.pauseBefore > 0) {
            // Its pause begins now; the tick that comes when it is over
            // sends it, and nothing waits meanwhile.
            if (!next.dueAt)
                next.dueAt = now() + next.pauseBefore;
            if (now() < *next.dueAt)
                break;
        }
        Request request = std::move(m_queue.front());
        m_queue.pop_front();
        if (request.act)
            continueWith(request.act);
        else
            send(std::move(request));
    }
    changed();
}

void SessionEngine::send(Request request)
{
    if (request.expect == Expect::MemoryDump) {
        // The memory is read from where the box stands when it is asked for.
        request.address = memoryStart();
        request.area = m_area;
        request.bytes = monitor::memoryDumpRequest(request.address);
        m_state.RequestedMemory = request.address;
        m_readArea = m_area;
    }
    const std::int32_t sent = m_line->send(request.bytes);
    request.sentAt = now();
    const bool whole = sent == static_cast<std::int32_t>(request.bytes.size());
    if (request.expect == Expect::RegisterDump) {
        m_state.WaitingForRegs = whole;
        m_state.WaitingForMemory = false;
    } else if (request.expect == Expect::MemoryDump) {
        m_state.WaitingForMemory = whole;
    }
    auto onSent = std::move(request.onSent);
    if (whole && request.expect != Expect::Nothing) {
        m_dumpBytes.clear();
        m_awaited = std::move(request);
    }
    if (onSent)
        continueWith([&] { onSent(sent); });
}

void SessionEngine::answer(const std::vector<std::uint8_t>& bytes)
{
    Request request = std::move(*m_awaited);
    m_awaited.reset();
    if (request.onAnswer)
        continueWith([&] { request.onAnswer(bytes); });
    pump();
}

void SessionEngine::checkDeadlines()
{
    const std::int64_t at = now();
    if (m_awaited) {
        const std::int64_t waited = at - m_awaited->sentAt;
        if (waited >= kAnswerMs) {
            Request request = std::move(*m_awaited);
            m_awaited.reset();
            m_state.WaitingForRegs = false;
            m_state.WaitingForMemory = false;
            if (request.onMissing)
                m_afterResync.push_back(std::move(request.onMissing));
            std::string what = request.what;
            if (!m_dumpBytes.empty())
                what += " whole (Weniger als 32 Bytes: " + std::to_string(m_dumpBytes.size()) +
                        " came)";
            m_dumpBytes.clear();
            giveUp(what);
            return;
        }
        if (waited >= m_awaited->patienceMs) {
            // The sequence goes on; the answer may still come, as a report
            // matched to its command.
            Request request = std::move(*m_awaited);
            m_awaited.reset();
            if (request.onMissing)
                continueWith([&] { request.onMissing(); });
            pump();
            return;
        }
    }
    if (const std::optional<std::int32_t> address =
            m_state.PendingSavedWords.expire(at - kAnswerMs + 1)) {
        giveUp("the saved word of the breakpoint at " + IntToHexText(*address));
    }
}

void SessionEngine::giveUp(const std::string& what)
{
    const std::int64_t at = now();
    m_outOfStepSince = at;
    m_lastDropAt = at;
    m_state.PendingSavedWords.clear();
    changed();
    message("The board did not send " + what + " within 2 s; it was given up. Whatever the "
            "board sends now is dropped until it has been quiet for 3 s. Check the cable and "
            "that the board's monitor runs; break and disconnect work meanwhile.");
}

void SessionEngine::tickOutOfStep()
{
    const std::int64_t at = now();
    if (!m_line->receiveWaiting(monitor::kDumpSize).empty()) {
        m_lastDropAt = at;
        return;
    }
    if (at - m_lastDropAt < kResyncQuietMs)
        return;
    m_outOfStepSince.reset();
    std::vector<std::function<void()>> after = std::exchange(m_afterResync, {});
    continueWith([&] {
        for (const std::function<void()>& act : after)
            act();
    });
    pump();
}

// --- The poller's tick -------------------------------------------------------

std::optional<std::int64_t> SessionEngine::pauseEnd() const
{
    if (m_reportPiece)
        return m_reportPiece->restAt;
    if (!m_awaited && !m_queue.empty())
        return m_queue.front().dueAt;
    return std::nullopt;
}

std::int64_t SessionEngine::pauseLeftMs()
{
    const std::optional<std::int64_t> end = pauseEnd();
    return end ? std::max<std::int64_t>(*end - now(), 0) : 0;
}

SessionEngine::TickEnd SessionEngine::tick()
{
    if (!m_line || m_line->gone())
        return TickEnd::LineLost;
    TickEnd end = TickEnd::AtOnce;
    if (pauseEnd()) {
        // Nothing else is read while a pause runs, as when the poller
        // slept through it.
        if (pauseLeftMs() > 0)
            return TickEnd::Paused;
        if (!m_reportPiece) {
            // The tick that sends the request ends with the pause after it,
            // as one that read something.
            pump();
            return m_line->gone() ? TickEnd::LineLost : TickEnd::AfterPause;
        }
        end = readRestOfReport();
    } else if (outOfStep()) {
        tickOutOfStep();
        if (m_line->gone())
            return TickEnd::LineLost;
        return TickEnd::AtOnce;
    } else {
        const bool dump = m_awaited && (m_awaited->expect == Expect::RegisterDump ||
                                        m_awaited->expect == Expect::MemoryDump ||
                                        m_awaited->expect == Expect::FixedDump);
        end = dump ? readDump() : readReport();
    }
    if (end != TickEnd::LineLost && m_line->gone())
        return TickEnd::LineLost;
    if (end == TickEnd::AtOnce && !outOfStep())
        checkDeadlines();
    if (end != TickEnd::LineLost && pauseEnd())
        return TickEnd::Paused;
    return end;
}

SessionEngine::TickEnd SessionEngine::readDump()
{
    const std::vector<std::uint8_t> bytes =
        m_line->receiveWaiting(monitor::kDumpSize - m_dumpBytes.size());
    if (m_line->gone())
        return TickEnd::LineLost;
    if (bytes.empty())
        return TickEnd::AtOnce;
    // A dump may come in pieces on a slow line: it is read whole or not at
    // all, never as reports.
    m_dumpBytes.insert(m_dumpBytes.end(), bytes.begin(), bytes.end());
    if (m_dumpBytes.size() < monitor::kDumpSize) {
        checkDeadlines();
        return TickEnd::AfterPause;
    }
    answer(std::exchange(m_dumpBytes, {}));
    return TickEnd::AfterPause;
}

SessionEngine::TickEnd SessionEngine::readReport()
{
    std::vector<std::uint8_t> bytes = m_line->receiveWaiting(monitor::kReportSize);
    if (m_line->gone())
        return TickEnd::LineLost;
    if (bytes.empty())
        return TickEnd::AtOnce;
    if (bytes.size() < monitor::kReportSize) {
        // The rest of a report that came in pieces follows shortly: it is
        // read when the pause is over.
        message("weniger als 4 Zeichen");
        m_reportPiece = ReportPiece{std::move(bytes), now() + kPauseMs};
        return TickEnd::Paused;
    }
    actOnReportBytes(bytes);
    return TickEnd::AfterPause;
}

SessionEngine::TickEnd SessionEngine::readRestOfReport()
{
    std::vector<std::uint8_t> bytes = std::move(m_reportPiece->bytes);
    m_reportPiece.reset();
    const std::size_t rest = monitor::kReportSize - bytes.size();
    const std::vector<std::uint8_t> more = m_line->receive(rest);
    if (m_line->gone())
        return TickEnd::LineLost;
    if (more.size() < rest) {
        // Both pieces are dropped; what waited for the line goes on.
        message("Problem");
        pump();
        return TickEnd::AtOnce;
    }
    bytes.insert(bytes.end(), more.begin(), more.end());
    actOnReportBytes(bytes);
    return TickEnd::AfterPause;
}

void SessionEngine::actOnReportBytes(const std::vector<std::uint8_t>& bytes)
{
    std::array<std::uint8_t, monitor::kReportSize> report{};
    std::copy_n(bytes.begin(), report.size(), report.begin());
    const monitor::Report decoded = monitor::decodeReport(report);
    if (m_awaited && m_awaited->expect == Expect::Report && decoded.letter == m_awaited->letter)
        answer(bytes);
    else
        actOnReport(decoded);
}

// --- Reports -----------------------------------------------------------------

void SessionEngine::actOnReport(const monitor::Report& report)
{
    switch (report.kind) {
    case monitor::ReportKind::Stop:
        actOnStop(report);
        break;
    case monitor::ReportKind::SavedWord:
        actOnSavedWord(report.savedWord);
        break;
    case monitor::ReportKind::Psw:
        continueWith([&] { actOnPsw(report.psw); });
        break;
    case monitor::ReportKind::Reset:
        continueWith([&] { actOnReset(); });
        break;
    case monitor::ReportKind::Unknown:
        message(report.unknownText);
        break;
    }
    pump();
}

bool SessionEngine::pswAwaited() const
{
    const auto isPsw = [](const Request& request) {
        return request.expect == Expect::Report && request.letter == 'P';
    };
    return (m_awaited && isPsw(*m_awaited)) || std::any_of(m_queue.begin(), m_queue.end(), isPsw);
}

void SessionEngine::actOnStop(const monitor::Report& report)
{
    m_ipText = IntToHexText(report.stopAddress);
    m_stopReason = std::string(report.reason);
    m_stoppedWithoutPicture = !report.asksForPsw;
    m_observer->showIpLine();
    if (!report.asksForPsw) {
        changed();
        return;
    }
    // Stopped: break is off, and the picture is on its way. A second stop
    // report meanwhile (a break that crossed the stop on the line) asks for
    // no second PSW, whose report would land in the register dump.
    setState(SessionState::StopReported);
    if (pswAwaited())
        return;
    Request request;
    request.bytes = monitor::pswRequest();
    request.expect = Expect::Report;
    request.letter = 'P';
    request.what = "the PSW after the stop at " + m_ipText;
    request.onAnswer = [this](const std::vector<std::uint8_t>& bytes) {
        actOnPsw(static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]));
    };
    // Without its PSW the stop is still carried on, so that a step ends and
    // nothing stays planted.
    request.onMissing = [this] { carryOnAfterStop(); };
    continueWith([&] { enqueue(std::move(request)); });
}

void SessionEngine::actOnPsw(std::uint16_t psw)
{
    m_pswText = monitor::pswFlagText(psw, m_state.PswLetters);
    m_interruptLevel = monitor::interruptLevel(psw);
    carryOnAfterStop();
}

// The stop's PSW is in (or given up): a step under way ends, and the
// registers and memory are read.
void SessionEngine::carryOnAfterStop()
{
    m_lastStopCause = StopCause::Other;
    bool followOn = false;
    if (m_state.Stepping) {
        const std::int32_t ip = HexToInt(m_ipText);
        const bool atOwnBreakpoint =
            m_stopReason == "Breakpoint" &&
            (ip == m_state.StepStopAddr ||
             std::find(m_stepTemporaries.begin(), m_stepTemporaries.end(), ip) !=
                 m_stepTemporaries.end());
        const StopCause kind = m_followKind;
        finishStep();
        if (atOwnBreakpoint && m_followOnsLeft > 0 && m_image) {
            const c166::Instruction at =
                c166::decode(m_image->bytesFrom(static_cast<std::uint32_t>(ip), 4),
                             static_cast<std::uint32_t>(ip));
            const bool onReturn = at.flow == c166::Flow::Return ||
                                  at.flow == c166::Flow::ReturnSegment ||
                                  at.flow == c166::Flow::ReturnPop ||
                                  at.flow == c166::Flow::ReturnInterrupt;
            // A step out stands on the return: one instruction more lands in
            // the caller. A step into that came back into the middle of a
            // line goes on by instructions to a line's first one.
            followOn = (kind == StopCause::StepOut && onReturn && m_runCause == StopCause::StepOut) ||
                       (kind == StopCause::StepInto && rowAt(m_grid, ip) == 0);
        }
        if (followOn) {
            --m_followOnsLeft;
            m_lastStopCause = kind;
        } else {
            m_followOnsLeft = 0;
            m_lastStopCause = kind == StopCause::Other ? m_runCause : kind;
        }
    }
    queueReading();
    setState(SessionState::Stopped);
    if (followOn) {
        Request next;
        next.act = [this] { startFollowingStep(StopCause::Instruction); };
        enqueue(std::move(next));
    }
}

// Each "B" report that nothing awaits belongs to the oldest set-breakpoint
// command whose step went on without it.
void SessionEngine::actOnSavedWord(std::uint16_t word)
{
    const SavedWordQueue::Outcome outcome = m_state.PendingSavedWords.take();
    switch (outcome.kind) {
    case SavedWordQueue::Outcome::Kind::Unmatched:
        message("no breakpoint!");
        break;
    case SavedWordQueue::Outcome::Kind::Stored:
        m_state.Breakpoints[outcome.entry].SavedWord = word;
        m_state.Breakpoints[outcome.entry].WordReported = true;
        m_state.BreakReported = true;
        break;
    case SavedWordQueue::Outcome::Kind::SendClear: {
        // Cleared before the word came: the board gets it back now.
        Request request;
        request.bytes = monitor::clearBreakpointCommand(outcome.address, word);
        continueWith([&] { enqueue(std::move(request)); });
        break;
    }
    }
}

// The program starts afresh: nothing shown of its run so far holds.
void SessionEngine::actOnReset()
{
    const std::int32_t address = HexToInt(m_state.MainStartAddr);
    m_pswText.clear();
    m_interruptLevel = 0;
    m_state.forgetPreviousDumps();
    m_observer->pictureCleared();
    m_ipText = m_state.MainStartAddr;
    Request request;
    request.bytes = monitor::startAddressCommand(address);
    enqueue(std::move(request));
    m_stopReason = "Reset";
    m_stoppedWithoutPicture = false;
    m_observer->showIpLine();
}

// --- Readings ----------------------------------------------------------------

void SessionEngine::queueReading()
{
    if (m_readingQueued)
        return;
    m_readingQueued = true;
    Request registers;
    registers.bytes = monitor::registerDumpRequest();
    registers.expect = Expect::RegisterDump;
    registers.what = "its registers";
    registers.onSent = [this](std::int32_t) { m_readingQueued = false; };
    registers.onAnswer = [this](const std::vector<std::uint8_t>& bytes) {
        m_state.WaitingForRegs = false;
        m_state.WaitingForMemory = true;
        m_registers = dumpOf(bytes);
        m_observer->registersArrived(*m_registers);
        Request memory;
        memory.expect = Expect::MemoryDump;
        memory.pauseBefore = kPauseMs;
        memory.what = "the memory";
        memory.onAnswer = [this](const std::vector<std::uint8_t>& answer) {
            m_state.WaitingForMemory = false;
            // RequestedMemory still names the address it was asked for.
            m_observer->memoryArrived(m_state.RequestedMemory, m_readArea, dumpOf(answer));
            if (m_readCpu)
                queueFixedDump(kCpuRegistersAddress, "the CPU registers", [this](const Dump& cpu) {
                    m_cpu = cpu;
                    m_observer->cpuRegistersArrived(cpu);
                });
        };
        memory.onMissing = [this] { m_state.WaitingForMemory = false; };
        enqueue(std::move(memory));
    };
    registers.onMissing = [this] { m_state.WaitingForRegs = false; };
    enqueue(std::move(registers));
}

void SessionEngine::loadRegisters()
{
    if (m_state.State == SessionState::NotConnected || m_state.State == SessionState::Connecting)
        return;
    if (!canLoad() || !m_line || m_line->gone())
        return;
    queueReading();
    setState(SessionState::Stopped);
    pump();
}

void SessionEngine::selectArea(std::size_t area)
{
    m_area = std::clamp<std::size_t>(area, 1, kMemoryAreaCount);
    changed();
}

void SessionEngine::setMemoryStart(std::int32_t address)
{
    m_state.MemStart[m_area] = address;
}

// --- Connection and module ---------------------------------------------------

void SessionEngine::connected()
{
    m_queue.clear();
    m_awaited.reset();
    m_reportPiece.reset();
    m_outOfStepSince.reset();
    m_afterResync.clear();
    m_readingQueued = false;
    m_state.forgetAwaited();
    for (int row = 1; row < m_grid.RowCount(); ++row)
        m_grid.setCell(kMarkColumn, row, {});
    m_state.freeAllBreakpoints();
    m_state.Stepping = false;
    m_state.StepStopAddr = 0;
    m_state.StepBreakRow = 0;
    m_pswText.clear();
    m_interruptLevel = 0;
    m_stopReason = "?";
    m_stoppedWithoutPicture = false;
    m_lastStopCause = StopCause::Other;
    m_state.forgetPreviousDumps();
    m_observer->pictureCleared();
    m_ipText = m_state.MainStartAddr;
    setState(SessionState::Loaded);
    changed();
}

void SessionEngine::disconnected()
{
    m_queue.clear();
    m_awaited.reset();
    m_outOfStepSince.reset();
    m_afterResync.clear();
    m_readingQueued = false;
    m_state.forgetAwaited();
    m_state.Stepping = false;
    setState(SessionState::NotConnected);
    changed();
}

void SessionEngine::showStartAddress()
{
    m_ipText = m_state.MainStartAddr;
    changed();
}

bool SessionEngine::mayOpenModule()
{
    const bool linked =
        m_state.State != SessionState::NotConnected && m_state.State != SessionState::Connecting;
    bool planted = false;
    for (const BreakpointEntry& entry : m_state.Breakpoints)
        planted = planted || entry.Address != 0;
    if (linked && planted && m_state.State != SessionState::Loaded &&
        m_state.State != SessionState::Stopped) {
        message("The program on the board runs with breakpoints planted in it. Press break "
                "first: they are taken out of the program when the next module opens.");
        return false;
    }
    return m_state.State != SessionState::Connecting;
}

void SessionEngine::moduleReplaced()
{
    const bool linked =
        m_state.State != SessionState::NotConnected && m_state.State != SessionState::Connecting;
    if (linked) {
        // The board gets every saved word back before the table is
        // forgotten; a word still on its way is handed back when it comes.
        for (std::size_t entry = 1; entry <= m_state.Breakpoints.size(); ++entry)
            if (const std::int32_t address = m_state.Breakpoints[entry].Address)
                clearBreakpointAt(entry, address);
        m_state.StepStopAddr = 0;
        m_state.StepBreakRow = 0;
        m_state.Stepping = false;
        pump();
    }
    m_state.freeAllBreakpoints();
    m_state.PendingSavedWords.detachAll();
    changed();
}

void SessionEngine::connecting()
{
    setState(SessionState::Connecting);
    changed();
}

void SessionEngine::clearPicture()
{
    m_stopReason = "?";
    m_pswText.clear();
    m_interruptLevel = 0;
    m_stoppedWithoutPicture = false;
    m_state.forgetPreviousDumps();
    m_observer->pictureCleared();
    changed();
}

// --- Breakpoints -------------------------------------------------------------

bool SessionEngine::setBreakpointAt(int row, std::int32_t address, std::int64_t patienceMs,
                                    std::function<void()> onMissing)
{
    const std::size_t entry = freeBreakpointEntry(m_state.Breakpoints);
    if (entry == 0) {
        message("too many breakpoints!");
        return false;
    }
    m_state.Breakpoints[entry].Address = address;
    m_state.Breakpoints[entry].WordReported = false;
    if (row > 0)
        m_grid.setCell(kMarkColumn, row, "B");
    m_breakpointPanel = "S";
    // A breakpoint set again while the clear of the one before still waits
    // for its word: the board's breakpoint stays, and the word is this one's.
    if (m_state.PendingSavedWords.reattach(address, entry))
        return true;

    Request request;
    request.bytes = monitor::setBreakpointCommand(address);
    request.expect = Expect::Report;
    request.letter = 'B';
    request.patienceMs = patienceMs;
    request.what = "the saved word of the breakpoint at " + IntToHexText(address);
    request.onSent = [this](std::int32_t sent) {
        if (sent != 4)
            message("Problem beim breakpoint");
    };
    request.onAnswer = [this, entry, address](const std::vector<std::uint8_t>& bytes) {
        const auto word = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
        BreakpointEntry& breakpoint = m_state.Breakpoints[entry];
        if (breakpoint.Address == address && !breakpoint.WordReported) {
            breakpoint.SavedWord = word;
            breakpoint.WordReported = true;
            m_state.BreakReported = true;
            return;
        }
        // Cleared while its word was on the way: the board gets it back.
        Request clear;
        clear.bytes = monitor::clearBreakpointCommand(address, word);
        enqueue(std::move(clear));
    };
    request.onMissing = [this, entry, address, patienceMs, onMissing = std::move(onMissing)] {
        if (patienceMs < kAnswerMs && m_state.Breakpoints[entry].Address == address)
            m_state.PendingSavedWords.expect(address, entry, now() - patienceMs);
        if (onMissing)
            onMissing();
    };
    enqueue(std::move(request));
    return true;
}

void SessionEngine::clearBreakpointAt(std::size_t entry, std::int32_t address)
{
    BreakpointEntry& breakpoint = m_state.Breakpoints[entry];
    breakpoint.Address = 0;
    if (m_state.PendingSavedWords.awaits(entry)) {
        // The word is still on its way; the clear goes out when it comes.
        m_state.PendingSavedWords.detach(entry);
    } else if (breakpoint.WordReported) {
        Request request;
        request.bytes = monitor::clearBreakpointCommand(address, breakpoint.SavedWord);
        enqueue(std::move(request));
    }
    // Without a reported word there is nothing that could be handed back:
    // sending another would write it into the program.
    breakpoint.WordReported = false;
    m_breakpointPanel = "D";
    for (const int row : markedRowsOfAddress(m_grid, address))
        m_grid.setCell(kMarkColumn, row, {});
}

// A double click on a line: set or clear the breakpoint at its address. A
// line without code has no address to stop at; it changes nothing.
void SessionEngine::toggleBreakpoint(int row)
{
    toggleInTurn([this, row] { return std::pair{row, m_grid.addressOfRow(row)}; });
}

void SessionEngine::toggleBreakpointAt(std::int32_t address)
{
    toggleInTurn([this, address] { return std::pair{rowAt(m_grid, address), address}; });
}

void SessionEngine::toggleInTurn(const std::function<std::pair<int, std::int32_t>()>& where)
{
    if (!canToggleBreakpoints())
        return;
    if (sequenceUnderWay() && !m_continuation) {
        // Its turn comes when what is under way has its answers.
        Request request;
        request.act = [this, where] { toggleInTurn(where); };
        m_queue.push_back(std::move(request));
        changed();
        return;
    }
    const auto [row, address] = where();
    if (address == 0)
        return;
    if (const std::size_t entry = findBreakpoint(m_state.Breakpoints, address))
        clearBreakpointAt(entry, address);
    else
        setBreakpointAt(row, address, kAnswerMs, {});
    if (!m_continuation)
        pump();
}

// --- Run, break, reset -------------------------------------------------------

void SessionEngine::queueRun()
{
    Request request;
    request.bytes = monitor::runCommand();
    request.onSent = [this](std::int32_t) {
        m_runCause = m_state.Stepping ? m_runCause : StopCause::Other;
        setState(SessionState::Running);
        m_stopReason = "?";
        m_stoppedWithoutPicture = false;
    };
    enqueue(std::move(request));
}

void SessionEngine::run()
{
    if (!canRun())
        return;
    m_observer->showIpLine();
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
    Request request;
    request.bytes = monitor::resetCommand();
    enqueue(std::move(request));
    pump();
}

// --- Single step and run to a line -------------------------------------------

void SessionEngine::step()
{
    if (!canRun())
        return;
    m_observer->showIpLine();
    // With the module's machine code at hand the step follows the program
    // out of the line whichever way it goes; without it, to the next line
    // by address.
    const std::int32_t ip = HexToInt(m_ipText);
    if (m_image && ip > 0 && m_image->covers(static_cast<std::uint32_t>(ip))) {
        m_followKind = StopCause::Step;
        m_followOnsLeft = 0;
        startFollowingStep(StopCause::Step);
        return;
    }
    startStep(m_grid.selectedRow(), false);
}

void SessionEngine::beginFollowing(StopCause kind, int followOns)
{
    if (!canRun())
        return;
    m_followKind = kind;
    m_followOnsLeft = followOns;
    startFollowingStep(kind);
}

void SessionEngine::stepInstruction()
{
    beginFollowing(StopCause::Instruction, 0);
}

void SessionEngine::stepInto()
{
    beginFollowing(StopCause::StepInto, kFollowOnLimit);
}

void SessionEngine::stepOut()
{
    beginFollowing(StopCause::StepOut, 1);
}

void SessionEngine::queueFixedDump(std::int32_t address, std::string what,
                                   std::function<void(const Dump&)> then)
{
    Request request;
    request.bytes = monitor::memoryDumpRequest(address);
    request.expect = Expect::FixedDump;
    request.what = std::move(what);
    request.onAnswer = [then = std::move(then)](const std::vector<std::uint8_t>& bytes) {
        then(dumpOf(bytes));
    };
    enqueue(std::move(request));
}

std::pair<std::uint32_t, std::uint32_t> SessionEngine::lineAround(std::uint32_t ip) const
{
    // The line's code runs from the highest line address not above the IP
    // to the next line address above it.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    for (int row = 1; row < m_grid.RowCount() - 1; ++row) {
        const auto address = static_cast<std::uint32_t>(m_grid.addressOfRow(row));
        if (address != 0 && address <= ip && address > start)
            start = address;
    }
    for (int row = 1; row < m_grid.RowCount() - 1; ++row) {
        const auto address = static_cast<std::uint32_t>(m_grid.addressOfRow(row));
        if (address > start && (end == 0 || address < end))
            end = address;
    }
    if (start == 0)
        start = ip;
    if (end == 0 && m_image) {
        // The last line: its code ends with the first instruction after
        // which the program cannot go on in order.
        end = ip;
        for (int count = 0; count < kWalkLimit; ++count) {
            const c166::Instruction in = c166::decode(m_image->bytesFrom(end, 4), end);
            if (!in.valid())
                break;
            end = in.next();
            if (!in.mayContinue())
                break;
        }
        if (end <= ip)
            end = ip + 2;
    }
    return {start, end};
}

bool SessionEngine::lineNeedsStack(std::uint32_t from, std::uint32_t end) const
{
    std::uint32_t at = from;
    for (int count = 0; count < kWalkLimit && (at == from || at < end); ++count) {
        const c166::Instruction instruction = c166::decode(m_image->bytesFrom(at, 4), at);
        if (!instruction.valid())
            return false;
        if (isReturn(instruction.flow))
            return true;
        if (end == 0)
            return false;
        at = instruction.next();
    }
    return false;
}

bool SessionEngine::waysOut(std::uint32_t from, std::uint32_t end, std::uint32_t lineStart,
                            bool intoCalls, std::vector<std::int32_t>& out)
{
    const std::uint32_t segment = from & 0xFF0000u;
    auto add = [&](std::uint32_t target) {
        // A way within the line stays in it; the step goes on until it leaves.
        if (end != 0 && target >= lineStart && target < end)
            return;
        out.push_back(static_cast<std::int32_t>(target));
    };
    auto stackWord = [&](std::size_t index) { return wordOf(*m_stack, index); };
    std::uint32_t at = from;
    for (int count = 0; count < kWalkLimit; ++count) {
        const c166::Instruction in = c166::decode(m_image->bytesFrom(at, 4), at);
        if (!in.valid()) {
            message("The machine code at " + IntToHexText(static_cast<std::int32_t>(at)) +
                    " is not an instruction the step can follow (" +
                    (m_image->covers(at) ? "not a C166 instruction" : "not in the module's image") +
                    "); nothing was sent.");
            return false;
        }
        const std::uint32_t next = in.next();
        switch (in.flow) {
        case c166::Flow::FallThrough:
            add(next);
            break;
        case c166::Flow::Jump:
            add(*in.target);
            break;
        case c166::Flow::ConditionalJump:
            add(*in.target);
            add(next);
            break;
        case c166::Flow::Call:
        case c166::Flow::ConditionalCall:
            if (intoCalls)
                add(*in.target);
            if (!intoCalls || in.conditional)
                add(next);
            break;
        case c166::Flow::Trap:
            add(intoCalls ? *in.target : next);
            break;
        case c166::Flow::JumpIndirect:
        case c166::Flow::CallIndirect: {
            const bool call = in.flow == c166::Flow::CallIndirect;
            if (!call || intoCalls) {
                if (!m_registers || !in.targetRegister) {
                    message("The registers are not known; Load them, then step again.");
                    return false;
                }
                add(segment | wordOf(*m_registers, *in.targetRegister));
            }
            if (in.conditional || (call && !intoCalls))
                add(next);
            break;
        }
        case c166::Flow::Return:
        case c166::Flow::ReturnPop:
        case c166::Flow::ReturnInterrupt:
            add((in.address & 0xFF0000u) | stackWord(0));
            break;
        case c166::Flow::ReturnSegment:
            add(static_cast<std::uint32_t>(stackWord(1) & 0xFF) << 16 | stackWord(0));
            break;
        case c166::Flow::Halt:
        case c166::Flow::Reset:
            message("The instruction at " + IntToHexText(static_cast<std::int32_t>(at)) + " (" +
                    in.text + ") does not hand control back; run it with run.");
            return false;
        }
        if (end == 0 || next >= end || next <= at)
            break;
        at = next;
    }
    return true;
}

bool SessionEngine::returnsReachable(std::uint32_t from, std::vector<std::int32_t>& out)
{
    std::vector<std::uint32_t> todo{from};
    std::vector<std::uint32_t> seen;
    for (int count = 0; !todo.empty() && count < kWalkLimit; ++count) {
        const std::uint32_t at = todo.back();
        todo.pop_back();
        if (std::find(seen.begin(), seen.end(), at) != seen.end())
            continue;
        seen.push_back(at);
        const c166::Instruction in = c166::decode(m_image->bytesFrom(at, 4), at);
        if (!in.valid())
            continue;
        if (isReturn(in.flow)) {
            out.push_back(static_cast<std::int32_t>(at));
            continue;
        }
        switch (in.flow) {
        case c166::Flow::Jump:
            todo.push_back(*in.target);
            break;
        case c166::Flow::ConditionalJump:
            todo.push_back(*in.target);
            todo.push_back(in.next());
            break;
        case c166::Flow::JumpIndirect:
            if (in.conditional)
                todo.push_back(in.next());
            break;
        case c166::Flow::Halt:
        case c166::Flow::Reset:
            break;
        default: // on, and past calls: they come back
            todo.push_back(in.next());
            break;
        }
    }
    if (out.empty())
        message("No return can be reached from " + m_ipText +
                " without entering a call; step out cannot stop in the caller. Nothing was sent.");
    return !out.empty();
}

void SessionEngine::startFollowingStep(StopCause kind)
{
    if (!m_image || m_image->empty()) {
        message("The module's machine code (its .hex) is not known; this step needs it.");
        return;
    }
    m_observer->showIpLine();
    const auto ip = static_cast<std::uint32_t>(HexToInt(m_ipText));
    const auto [start, end] = lineAround(ip);
    bool needStack = false;
    if (kind == StopCause::Instruction)
        needStack = lineNeedsStack(ip, 0);
    else if (kind == StopCause::Step || kind == StopCause::StepInto)
        needStack = lineNeedsStack(ip, end);
    m_state.Stepping = true;
    m_runCause = kind;
    // What the ways out depend on is read first: the CPU registers for SP,
    // then the words on the stack.
    if (needStack)
        queueFixedDump(kCpuRegistersAddress, "the CPU registers", [this](const Dump& cpu) {
            m_cpu = cpu;
            m_observer->cpuRegistersArrived(cpu);
            const std::int32_t sp = wordOf(cpu, kSpIndex);
            // The stack lies in segment 0 at SP, as the CPU addresses it.
            queueFixedDump(sp, "the stack", [this](const Dump& stack) { m_stack = stack; });
        });
    Request plan;
    plan.act = [this, kind] { planFollowingStep(kind); };
    enqueue(std::move(plan));
    if (!m_continuation)
        pump();
}

void SessionEngine::planFollowingStep(StopCause kind)
{
    const auto ip = static_cast<std::uint32_t>(HexToInt(m_ipText));
    const auto [start, end] = lineAround(ip);
    std::vector<std::int32_t> targets;
    bool known = false;
    switch (kind) {
    case StopCause::Instruction:
        known = waysOut(ip, 0, 0, true, targets);
        break;
    case StopCause::Step:
    case StopCause::StepInto:
        known = waysOut(ip, end, start, kind == StopCause::StepInto, targets);
        if (known) {
            // And, as ever, the next line by address.
            const int row = rowAt(m_grid, static_cast<std::int32_t>(start));
            if (const std::optional<int> next =
                    nextRowAbove(m_grid, row == 0 ? 1 : row, static_cast<std::int32_t>(start)))
                targets.insert(targets.begin(), m_grid.addressOfRow(*next));
        }
        break;
    case StopCause::StepOut:
        known = returnsReachable(ip, targets);
        if (known && targets.size() == 1 && targets[0] == static_cast<std::int32_t>(ip)) {
            // Standing on the return already: one instruction is the step.
            m_followKind = StopCause::StepOut;
            m_followOnsLeft = 0;
            planFollowingStep(StopCause::Instruction);
            return;
        }
        break;
    default:
        break;
    }
    if (!known || !plantAndRun(targets, static_cast<std::int32_t>(ip))) {
        m_state.Stepping = false;
        m_followOnsLeft = 0;
        changed();
    }
}

bool SessionEngine::plantAndRun(const std::vector<std::int32_t>& addresses, std::int32_t ip)
{
    std::vector<std::int32_t> wanted;
    for (const std::int32_t address : addresses)
        if (address != 0 && address != ip &&
            std::find(wanted.begin(), wanted.end(), address) == wanted.end())
            wanted.push_back(address);
    std::size_t needed = 0;
    for (const std::int32_t address : wanted)
        needed += findBreakpoint(m_state.Breakpoints, address) == 0;
    std::size_t free = 0;
    for (const BreakpointEntry& entry : m_state.Breakpoints)
        free += entry.Address == 0;
    if (findBreakpoint(m_state.Breakpoints, ip) != 0)
        ++free; // the breakpoint on the IP is lifted for the step
    if (needed > free) {
        message("This step needs " + std::to_string(needed) +
                " temporary breakpoints, but only " + std::to_string(free) + " of the " +
                std::to_string(kBreakpointCount) +
                " entries are free: clear some breakpoints and step again. Nothing was sent.");
        return false;
    }
    m_state.StepBreakRow = 0;
    m_state.StepStopAddr = 0;
    m_liftedAddress = 0;
    if (const std::size_t entry = findBreakpoint(m_state.Breakpoints, ip)) {
        const std::vector<int> marked = markedRowsOfAddress(m_grid, ip);
        m_state.StepBreakRow = marked.empty() ? 0 : marked.front();
        m_liftedAddress = ip;
        clearBreakpointAt(entry, ip);
    }
    for (const std::int32_t address : wanted) {
        if (findBreakpoint(m_state.Breakpoints, address) != 0)
            continue; // a user breakpoint there stops the program and stays
        if (m_state.StepStopAddr == 0)
            m_state.StepStopAddr = address;
        else
            m_stepTemporaries.push_back(address);
        setBreakpointAt(rowAt(m_grid, address), address, kSavedWordWaitMs,
                        [this] { message("Kein Wert 2!"); });
    }
    queueRun();
    if (!m_continuation)
        pump();
    return true;
}

void SessionEngine::runToLine(int row)
{
    if (!canRun())
        return;
    const std::int32_t address = m_grid.addressOfRow(row);
    if (address == 0)
        return;
    if (findBreakpoint(m_state.Breakpoints, address) == 0 &&
        freeBreakpointEntry(m_state.Breakpoints) == 0) {
        message("All " + std::to_string(kBreakpointCount) +
                " breakpoints are in use; clear one to run to this line.");
        return;
    }
    startStep(row, true);
}

// Phase 1 of a step: lift a user breakpoint on the current line, plant one
// on the next line with code, and run. Run to a line plants it on `row`
// itself and lifts nothing. The run goes out when the saved word came or
// the step's wait for it has passed.
void SessionEngine::startStep(int row, bool toLine)
{
    m_followKind = toLine ? StopCause::RunToLine : StopCause::Step;
    m_followOnsLeft = 0;
    m_state.Stepping = true;
    m_runCause = toLine ? StopCause::RunToLine : StopCause::Step;
    m_state.StepBreakRow = 0;
    m_state.StepStopAddr = 0;
    const std::int32_t address = m_grid.addressOfRow(row);
    std::optional<int> target;
    if (toLine) {
        target = row;
    } else {
        if (const std::size_t entry = findBreakpoint(m_state.Breakpoints, address)) {
            // The mark stands on this row or a later one of the same address.
            // Without one, the breakpoint is lifted from this row and comes
            // back on it.
            row = markedRowFrom(m_grid, row).value_or(row);
            m_state.StepBreakRow = row;
            clearBreakpointAt(entry, address);
        }
        // A line without code starts the search for the next line at
        // address 0: the step goes to the next line that has code.
        target = nextRowAbove(m_grid, row, address);
    }
    if (target) {
        const std::int32_t targetAddress = m_grid.addressOfRow(*target);
        if (findBreakpoint(m_state.Breakpoints, targetAddress) == 0) {
            m_state.StepStopAddr = targetAddress;
            if (!setBreakpointAt(*target, targetAddress, kSavedWordWaitMs,
                                 [this] { message("Kein Wert 2!"); }))
                message("Kein Wert 2!");
        }
    }
    queueRun();
    pump();
}

// Phase 2, when the program has stopped: the temporary breakpoint goes, and
// the lifted one comes back.
void SessionEngine::finishStep()
{
    m_state.Stepping = false;
    m_lastStopCause = m_runCause;
    for (const std::int32_t address : std::exchange(m_stepTemporaries, {}))
        if (address != m_state.StepStopAddr)
            if (const std::size_t entry = findBreakpoint(m_state.Breakpoints, address))
                clearBreakpointAt(entry, address);
    if (m_state.StepStopAddr != 0) {
        if (const std::size_t entry = findBreakpoint(m_state.Breakpoints, m_state.StepStopAddr))
            clearBreakpointAt(entry, m_state.StepStopAddr);
        else if (freeBreakpointEntry(m_state.Breakpoints) == 0)
            message("too many breakpoints!");
        m_state.StepStopAddr = 0;
    }
    if (m_state.StepBreakRow == 0 && m_liftedAddress != 0) {
        // A breakpoint lifted where no row marks it (set on an instruction).
        const std::int32_t address = std::exchange(m_liftedAddress, 0);
        if (findBreakpoint(m_state.Breakpoints, address) == 0)
            setBreakpointAt(0, address, kSavedWordWaitMs, [this] { message("Kein Wert 1!"); });
    }
    m_liftedAddress = 0;
    if (m_state.StepBreakRow != 0) {
        const int breakRow = m_state.StepBreakRow;
        m_state.StepBreakRow = 0;
        const std::int32_t address = m_grid.addressOfRow(breakRow);
        bool awaited = false;
        if (const std::size_t entry = findBreakpoint(m_state.Breakpoints, address)) {
            // Set again meanwhile: the toggle takes it off.
            message("breakpoint not deleted!");
            clearBreakpointAt(entry, address);
        } else if (address != 0) {
            awaited = setBreakpointAt(breakRow, address, kSavedWordWaitMs,
                                      [this] { message("Kein Wert 1!"); });
        }
        if (!awaited)
            message("Kein Wert 1!");
    }
}
