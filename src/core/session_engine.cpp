#include "session_engine.h"

#include "hex_text.h"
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

} // namespace

SessionEngine::SessionEngine(WindowState& state, SourceGrid& grid) : m_state(state), m_grid(grid) {}

// Both objects are kept by pointer and not owned, so they must outlive their use here. send,
// connected and the stop handling use the observer unchecked, so attach has to come before them.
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

// Unlike canRun this ignores the queue, because queueReading merges a second reading into one
// still waiting. A missing link passes here too, so loadRegisters tests for that itself.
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

// A busy queue is allowed, unlike in canRun, because toggleInTurn waits behind it. During a step
// the table also holds the step's own breakpoints, so toggling is refused.
bool SessionEngine::canToggleBreakpoints() const
{
    const SessionState state = m_state.State;
    return (state == SessionState::Loaded || state == SessionState::Stopped) &&
           !m_state.Stepping && !outOfStep();
}

bool SessionEngine::canOpenModule() const
{
    return m_state.State != SessionState::Connecting;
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

// Inside a callback run by continueWith the request goes into that callback's list, otherwise to
// the end of the queue. Nothing is sent here; outside a callback the caller has to call pump
// afterwards.
void SessionEngine::enqueue(Request request)
{
    if (m_continuation)
        m_continuation->push_back(std::move(request));
    else
        m_queue.push_back(std::move(request));
}

// Runs act and puts what it enqueued at the front of the queue in the order given. With X waiting
// and act adding A and B, the queue becomes A, B, X, which is why the list is pushed from its end.
// A nested call appends to the outer callback's list and leaves the queue to the outermost call.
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

// Sends from the front until a request awaits an answer, so commands without one go out in a row.
// A request with act sends nothing itself: it decides only now, with the earlier answers in, what
// to enqueue. It ends with changed() even when nothing could be sent.
void SessionEngine::pump()
{
    while (!m_awaited && !m_queue.empty() && !outOfStep() && m_line && !m_line->gone() &&
           m_state.State != SessionState::NotConnected) {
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
    if (request.pauseBefore > 0)
        m_observer->pause(request.pauseBefore);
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
    // Only a frame sent whole can be answered. A short send sets neither a waiting flag nor
    // m_awaited, and pump goes on with the next request.
    const bool whole = sent == static_cast<std::int32_t>(request.bytes.size());
    if (request.expect == Expect::RegisterDump) {
        m_state.WaitingForRegs = whole;
        m_state.WaitingForMemory = false;
    } else if (request.expect == Expect::MemoryDump) {
        m_state.WaitingForMemory = whole;
    }
    // Taken out first because the request may be moved into m_awaited below. The callback runs
    // last and gets the number of bytes sent, whole or not.
    auto onSent = std::move(request.onSent);
    if (whole && request.expect != Expect::Nothing) {
        m_dumpBytes.clear();
        m_awaited = std::move(request);
    }
    if (onSent)
        continueWith([&] { onSent(sent); });
}

// Expects a request in m_awaited. It is taken out before its callback runs, so that the pump at
// the end finds the line free for the callback's own requests.
void SessionEngine::answer(const std::vector<std::uint8_t>& bytes)
{
    Request request = std::move(*m_awaited);
    m_awaited.reset();
    if (request.onAnswer)
        continueWith([&] { request.onAnswer(bytes); });
    pump();
}

// Applies two limits to the awaited request. After its own patienceMs the sequence merely goes on
// without the answer; after kAnswerMs the line is given up as out of step. The longer limit is
// tested first, so a request whose patience equals kAnswerMs is given up.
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
            // Held back, since nothing it enqueues could go out now. tickOutOfStep runs it once
            // the board is quiet, so a step left without its PSW is still finished.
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
    // The quiet time counts from here, even if no byte comes. The saved words still expected are
    // forgotten, because their reports would now be dropped with everything else.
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
    // Each batch of bytes is thrown away and restarts the quiet time. The protocol has no framing,
    // so a long enough silence is taken as the point where a new message can start.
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

SessionEngine::TickEnd SessionEngine::tick()
{
    if (!m_line || m_line->gone())
        return TickEnd::LineLost;
    if (outOfStep()) {
        tickOutOfStep();
        if (m_line->gone())
            return TickEnd::LineLost;
        return TickEnd::AtOnce;
    }
    const bool dump = m_awaited && (m_awaited->expect == Expect::RegisterDump ||
                                    m_awaited->expect == Expect::MemoryDump);
    const TickEnd end = dump ? readDump() : readReport();
    if (end != TickEnd::LineLost && m_line->gone())
        return TickEnd::LineLost;
    if (end == TickEnd::AtOnce && !outOfStep())
        checkDeadlines();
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
        // The rest of a report that came in pieces follows shortly.
        message("weniger als 4 Zeichen");
        m_observer->pause(kPauseMs);
        const std::size_t rest = monitor::kReportSize - bytes.size();
        const std::vector<std::uint8_t> more = m_line->receive(rest);
        if (m_line->gone())
            return TickEnd::LineLost;
        if (more.size() < rest) {
            message("Problem");
            return TickEnd::AtOnce;
        }
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    std::array<std::uint8_t, monitor::kReportSize> report{};
    std::copy_n(bytes.begin(), report.size(), report.begin());
    const monitor::Report decoded = monitor::decodeReport(report);
    if (m_awaited && m_awaited->expect == Expect::Report && decoded.letter == m_awaited->letter)
        answer(bytes);
    else
        actOnReport(decoded, bytes);
    return TickEnd::AfterPause;
}

// --- Reports -----------------------------------------------------------------

void SessionEngine::actOnReport(const monitor::Report& report, const std::vector<std::uint8_t>&)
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
    // A stop report that asks for no PSW changes only the IP and reason shown: the state stays, no
    // registers are read and a step under way is not ended.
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
    if (m_state.Stepping)
        finishStep();
    queueReading();
    setState(SessionState::Stopped);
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
    // Runs when the board reports the reset, not when it is asked for. The start address is sent
    // to the board again and becomes the IP shown.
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
        m_observer->registersArrived(dumpOf(bytes));
        Request memory;
        memory.expect = Expect::MemoryDump;
        memory.pauseBefore = kPauseMs;
        memory.what = "the memory";
        memory.onAnswer = [this](const std::vector<std::uint8_t>& answer) {
            m_state.WaitingForMemory = false;
            // RequestedMemory still names the address it was asked for.
            m_observer->memoryArrived(m_state.RequestedMemory, m_readArea, dumpOf(answer));
        };
        memory.onMissing = [this] { m_state.WaitingForMemory = false; };
        enqueue(std::move(memory));
    };
    registers.onMissing = [this] { m_state.WaitingForRegs = false; };
    enqueue(std::move(registers));
}

void SessionEngine::loadRegisters()
{
    // canLoad lets these two states pass. Going on to Stopped without a link would make canRun and
    // canReset true.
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
    // The requests and callbacks of the old connection go first, as their answers can no longer
    // come. The freshly loaded program has no breakpoints in it, so marks and table are emptied
    // without sending clear commands.
    m_queue.clear();
    m_awaited.reset();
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

// Drops what depends on the link. The breakpoint table, the marks and the last picture stay;
// connected() resets them after the next download.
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

// Refuses during a download and, with a message, while the table holds breakpoints and the program
// runs or its stop is not yet carried through. A program running without breakpoints is no
// obstacle, nor is a missing link.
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
    // The clear commands are built from the table's addresses and words, so they must be enqueued
    // before freeAllBreakpoints below. Without a link the table is just emptied.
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

// Frees the entry at once, but tells the board only when the saved word is known. If the set
// command is still queued or awaited, neither branch below applies: its onAnswer finds the entry
// changed and sends the clear then.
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
    if (!canToggleBreakpoints())
        return;
    if (sequenceUnderWay() && !m_continuation) {
        // Its turn comes when what is under way has its answers.
        Request request;
        request.act = [this, row] { toggleBreakpoint(row); };
        m_queue.push_back(std::move(request));
        changed();
        return;
    }
    const std::int32_t address = m_grid.addressOfRow(row);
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
    // Running is set when the command is sent, not when it is queued, so canBreak stays false
    // while a step is still planting breakpoints. Outside a step the cause becomes Other,
    // replacing one left by an earlier step.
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
    startStep(m_grid.selectedRow(), false);
}

void SessionEngine::runToLine(int row)
{
    if (!canRun())
        return;
    const std::int32_t address = m_grid.addressOfRow(row);
    if (address == 0)
        return;
    // Checked before the step begins, because startStep queues the run even when its breakpoint
    // could not be planted. A line that already has a breakpoint needs no free entry.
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
    if (m_state.StepStopAddr != 0) {
        if (const std::size_t entry = findBreakpoint(m_state.Breakpoints, m_state.StepStopAddr))
            clearBreakpointAt(entry, m_state.StepStopAddr);
        else if (freeBreakpointEntry(m_state.Breakpoints) == 0)
            message("too many breakpoints!");
        m_state.StepStopAddr = 0;
    }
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
