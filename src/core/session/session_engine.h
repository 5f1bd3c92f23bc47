#pragma once

#include "monitor_protocol.h"
#include "window_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ProgramImage;
class SourceGrid;

// The line to the board as the session sees it: commands out whole, and
// whatever has arrived in.
class SessionLine
{
public:
    virtual ~SessionLine() = default;
    // Sends a command whole; the count written (-1 with no line).
    virtual std::int32_t send(const monitor::Frame& frame) = 0;
    // Up to `max` bytes of what has arrived, without waiting for more than a
    // look at the line.
    virtual std::vector<std::uint8_t> receiveWaiting(std::size_t max) = 0;
    // Up to `count` bytes, waiting the line's short read time-out for them:
    // the rest of a report that came in pieces.
    virtual std::vector<std::uint8_t> receive(std::size_t count) = 0;
    // True once the open line has hung up.
    virtual bool gone() const = 0;
};

// What the session needs of the window around it: time, the person, and
// being told what to draw again. The window draws everything from the
// session; it never tells the session what a widget shows.
class SessionObserver
{
public:
    virtual ~SessionObserver() = default;
    virtual std::int64_t nowMs() = 0;
    // A modal message to the person.
    virtual void message(const std::string& text) = 0;
    // The state, the IP, the stop reason, the PSW or a panel changed: the
    // controls, hints and labels are drawn again.
    virtual void sessionChanged() = 0;
    // The IP changed: its source line is selected and marked.
    virtual void showIpLine() = 0;
    // A dump came: the registers, or `address`'s memory for `area`.
    virtual void registersArrived(const MonitorSession::Dump& dump) = 0;
    virtual void memoryArrived(std::int32_t address, std::size_t area,
                               const MonitorSession::Dump& dump) = 0;
    // The picture of the program is gone (a reset, a new connection).
    virtual void pictureCleared() = 0;
    // The CPU's own registers came: the 32 bytes from FE00h.
    virtual void cpuRegistersArrived(const MonitorSession::Dump& dump) { static_cast<void>(dump); }
};

// The debugger's session with the board: the one owner of what stands
// between the PC and the monitor. Every exchange with the board is a
// request in one queue, with the bytes it sends, the answer it expects (a
// report with a given letter, a 32-byte dump, or none) and a deadline; one
// answer is awaited at a time, and the next request goes out when it came or
// was given up. A reading, a step, a breakpoint's set or clear are sequences
// of requests with what to do next: nothing here waits for the board. The
// poller's tick hands in what arrived, the window hands in the person's
// actions, and both return at once.
//
// The board's answers carry no framing, so an answer is only ever read as
// the answer that was asked for. One that has not come within kAnswerMs is
// given up with one message and the line counts as out of step: whatever
// arrives is dropped, and nothing but break goes out, until kResyncQuietMs
// have passed with nothing arriving. A late answer is never read as a
// report.
class SessionEngine
{
public:
    using Dump = MonitorSession::Dump;

    // An answer that comes within this time of its request is read as that
    // answer, whatever happened meanwhile.
    static constexpr std::int64_t kAnswerMs = 2000;
    // After a give-up, the line is in step again when nothing has arrived
    // for this long: an answer up to kAnswerMs + kResyncQuietMs late is
    // dropped whole.
    static constexpr std::int64_t kResyncQuietMs = 3000;
    // The saved-word wait of a step: six passes of 49 ms.
    static constexpr std::int64_t kSavedWordWaitMs = 6 * 49;
    // The poller's tick.
    static constexpr int kTickMs = 100;
    // The poller's pauses: before the memory request, before the second
    // read of a report in pieces, and after every tick that read something.
    // The window goes on meanwhile: a pause is a later tick.
    static constexpr int kPauseMs = 50;

    SessionEngine(WindowState& state, SourceGrid& grid);

    void attach(SessionLine& line, SessionObserver& observer);
    // The module's image as its .hex gives it, where the steps that follow
    // the program read its instructions; nothing while none is known.
    void setProgramImage(const ProgramImage* image) { m_image = image; }
    // Whether a reading after a stop also reads the CPU's own registers
    // (a 32-byte dump at FE00h after the registers and memory).
    void setReadCpuRegisters(bool read) { m_readCpu = read; }

    // Where the CPU registers lie: DPP0 .. STKUN, FE00h to FE17h.
    static constexpr std::int32_t kCpuRegistersAddress = 0xFE00;
    // The word at FE00h + 2 x `index` in a dump of them (SP is index 9).
    static std::uint16_t cpuWord(const Dump& dump, std::size_t index);

    const WindowState& state() const { return m_state; }

    // --- What the window shows ------------------------------------------
    // The IP box's text: a stop address as hex text (empty for 0), or the
    // listing's start address text as it stands.
    const std::string& ipText() const { return m_ipText; }
    // Puts the IP where a report would have put it, without one: for tests
    // and tools that start the window at a given place.
    void setIpText(std::string text)
    {
        m_ipText = std::move(text);
        changed();
    }
    // The stop reason ("?" while none stands).
    const std::string& stopReason() const { return m_stopReason; }
    // The PSW flag box and the interrupt level; empty before a PSW came.
    const std::string& pswText() const { return m_pswText; }
    int interruptLevel() const { return m_interruptLevel; }
    // Status panel 1: the last breakpoint action, "S" or "D".
    const std::string& breakpointPanel() const { return m_breakpointPanel; }
    // The memory area shown (1 to 4) and its start address.
    std::size_t memoryArea() const { return m_area; }
    std::int32_t memoryStart() const { return m_state.MemStart[m_area]; }
    // True while a sequence is under way: an answer is awaited or requests
    // wait their turn. Controls that would start another are off.
    bool sequenceUnderWay() const;
    // True while the line is out of step after a give-up.
    bool outOfStep() const { return m_outOfStepSince.has_value(); }
    // What ended the last stop: a step or a run to a line, or neither.
    enum class StopCause { Other, Step, RunToLine, StepInto, StepOut, Instruction };
    StopCause lastStopCause() const { return m_lastStopCause; }
    // What the run under way was sent for (a step, a run to a line).
    StopCause runCause() const { return m_state.Stepping ? m_runCause : StopCause::Other; }
    // True when the last stop report was one the monitor answers with
    // nothing ("Invalid index", "NMI"): the program stands, and only break
    // brings it under control again.
    bool stoppedWithoutPicture() const { return m_stoppedWithoutPicture; }

    // Which actions may start now.
    bool canLoad() const;
    bool canRun() const;   // run, step, run to a line
    bool canBreak() const;
    bool canReset() const;
    bool canToggleBreakpoints() const;

    // --- The person's actions ---------------------------------------------
    // The download is done: the program is on the board, not started.
    void connected();
    // The link is closed (disconnect, exit, a lost line): nothing is awaited.
    void disconnected();
    // The download begins.
    void connecting();
    // The IP shows the module's start address as the listing gives it.
    void showStartAddress();
    // Forgets what was shown of the program on the board (stop reason, PSW,
    // registers, memory).
    void clearPicture();
    // Whether another module may be opened now; false, with a message where
    // the person must act first, while the program runs with breakpoints
    // planted in it.
    bool mayOpenModule();
    // Another module was opened: the breakpoints planted for the one before
    // are taken out of the program on the board (their words go back), and
    // the table is free.
    void moduleReplaced();
    // Load: a reading of the registers and memory; the target counts as
    // stopped.
    void loadRegisters();
    // The memory area's tab and the memory-start box.
    void selectArea(std::size_t area);
    void setMemoryStart(std::int32_t address);
    // A double click on `row`: set or clear the breakpoint at its address.
    void toggleBreakpoint(int row);
    // The same for an instruction's address (from the disassembly): the
    // mark goes on the line that starts there, if one does.
    void toggleBreakpointAt(std::int32_t address);
    void run();
    void breakProgram();
    void resetProgram();
    // Single step from the selected line to the next line by address.
    void step();
    // Run to `row`: a step whose temporary breakpoint stands there.
    void runToLine(int row);
    // One machine instruction, wherever the flow goes.
    void stepInstruction();
    // To the next source line the program reaches, into calls.
    void stepInto();
    // Until the current procedure returns, then into the caller.
    void stepOut();

    // --- The poller -------------------------------------------------------
    enum class TickEnd {
        AtOnce,     // the next tick after the interval
        AfterPause, // it read or sent something: the pause, then the interval
        Paused,     // a pause is under way: the next tick when it ends
        LineLost,
    };
    // Reads at most one message and acts on it, and gives up what is overdue;
    // or, while a pause is under way (before the next request goes out, or
    // before the rest of a report in pieces is read), reads nothing, and
    // once it is over sends the request or reads the rest.
    TickEnd tick();
    // The milliseconds left of the pause under way; 0 when none is.
    std::int64_t pauseLeftMs();

private:
    enum class Expect { Nothing, Report, RegisterDump, MemoryDump, FixedDump };
    struct Request
    {
        monitor::Frame bytes;
        Expect expect = Expect::Nothing;
        std::uint8_t letter = 0;
        // Sent only after this pause (the memory request's 50 ms), counted
        // from when it is next to go out; the poller's tick sends it then.
        int pauseBefore = 0;
        std::optional<std::int64_t> dueAt;
        // How long the sequence waits before it goes on without the answer;
        // the answer is still taken until kAnswerMs.
        std::int64_t patienceMs = kAnswerMs;
        // Run when the request went out; `sent` is the count written.
        std::function<void(std::int32_t sent)> onSent;
        // Run with the answer.
        std::function<void(const std::vector<std::uint8_t>& answer)> onAnswer;
        // Run when the patience ran out (the sequence goes on), or when the
        // answer was given up and the line is in step again.
        std::function<void()> onMissing;
        // What the give-up message names.
        std::string what;
        // An action of the person's that waits its turn instead of bytes to
        // send (a breakpoint toggled while a sequence was under way).
        std::function<void()> act;
        // Filled in when it goes out.
        std::int64_t sentAt = 0;
        std::size_t area = 1;
        std::int32_t address = 0;
    };

    void enqueue(Request request);
    // Runs `act` so that the requests it adds go first, in their order.
    void continueWith(const std::function<void()>& act);
    void pump();
    void send(Request request);
    void answer(const std::vector<std::uint8_t>& bytes);
    void checkDeadlines();
    void giveUp(const std::string& what);
    void tickOutOfStep();
    TickEnd readDump();
    TickEnd readReport();
    TickEnd readRestOfReport();
    void actOnReportBytes(const std::vector<std::uint8_t>& bytes);
    void actOnReport(const monitor::Report& report);
    void actOnStop(const monitor::Report& report);
    void actOnSavedWord(std::uint16_t word);
    void actOnPsw(std::uint16_t psw);
    void actOnReset();
    void carryOnAfterStop();
    void queueReading();
    void setState(SessionState state);
    void changed();
    void message(const std::string& text);
    std::int64_t now();

    // Breakpoints.
    bool setBreakpointAt(int row, std::int32_t address, std::int64_t patienceMs,
                         std::function<void()> onMissing);
    void clearBreakpointAt(std::size_t entry, std::int32_t address);
    // Sets or clears the breakpoint `where` gives (its row for the mark, and
    // its address), now or when a sequence under way has its answers.
    void toggleInTurn(const std::function<std::pair<int, std::int32_t>()>& where);
    void startStep(int row, bool toLine);
    void finishStep();
    // The program-following steps: what they need read first, then the
    // temporary breakpoints on every way out, then the run.
    // A step that follows the program, as the person starts it: `followOns`
    // single instructions may come after its stop.
    void beginFollowing(StopCause kind, int followOns);
    void startFollowingStep(StopCause kind);
    void planFollowingStep(StopCause kind);
    bool plantAndRun(const std::vector<std::int32_t>& addresses, std::int32_t ip);
    void queueFixedDump(std::int32_t address, std::string what,
                        std::function<void(const Dump&)> then);
    // Where the program may go from the instructions at `from` to `end`
    // (one instruction when `end` is 0), entering calls or not; false with
    // a message when a way out cannot be known.
    bool waysOut(std::uint32_t from, std::uint32_t end, std::uint32_t lineStart, bool intoCalls,
                 std::vector<std::int32_t>& out);
    bool returnsReachable(std::uint32_t from, std::vector<std::int32_t>& out);
    bool lineNeedsStack(std::uint32_t from, std::uint32_t end) const;
    std::pair<std::uint32_t, std::uint32_t> lineAround(std::uint32_t ip) const;
    void queueRun();
    bool pswAwaited() const;
    bool awaitsAnswer() const { return m_awaited.has_value(); }
    // When the pause under way ends: the next request's, or the one before
    // the rest of a report in pieces is read.
    std::optional<std::int64_t> pauseEnd() const;

    WindowState& m_state;
    SourceGrid& m_grid;
    SessionLine* m_line = nullptr;
    SessionObserver* m_observer = nullptr;

    std::deque<Request> m_queue;
    std::optional<Request> m_awaited;
    std::vector<std::uint8_t> m_dumpBytes;
    // The first piece of a report, while the pause before its rest runs.
    struct ReportPiece
    {
        std::vector<std::uint8_t> bytes;
        std::int64_t restAt = 0;
    };
    std::optional<ReportPiece> m_reportPiece;
    // After a give-up: when, and when something last arrived since.
    std::optional<std::int64_t> m_outOfStepSince;
    std::int64_t m_lastDropAt = 0;
    std::vector<std::function<void()>> m_afterResync;
    // While an answer is acted on, the requests it adds go before those
    // that were waiting: they carry its sequence on.
    std::vector<Request>* m_continuation = nullptr;
    bool m_readingQueued = false;
    const ProgramImage* m_image = nullptr;
    bool m_readCpu = false;
    // What the last readings gave: R0 to R15, the CPU registers, the stack.
    std::optional<Dump> m_registers;
    std::optional<Dump> m_cpu;
    std::optional<Dump> m_stack;
    // The step's temporary breakpoints beyond StepStopAddr, and the address
    // of a user breakpoint it lifted where no row stands for it.
    std::vector<std::int32_t> m_stepTemporaries;
    std::int32_t m_liftedAddress = 0;
    // Steps that go on by single instructions after they stop (a step out's
    // return, a step into that came back into the middle of a line).
    int m_followOnsLeft = 0;
    StopCause m_followKind = StopCause::Other;
    std::size_t m_readArea = 1;

    std::string m_ipText = "00000";
    std::string m_stopReason = "?";
    std::string m_pswText;
    int m_interruptLevel = 0;
    std::string m_breakpointPanel;
    std::size_t m_area = 1;
    StopCause m_lastStopCause = StopCause::Other;
    StopCause m_runCause = StopCause::Other;
    bool m_stoppedWithoutPicture = false;
};
