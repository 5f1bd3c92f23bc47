#pragma once

#include "breakpoint_list.h"
#include "breakpoint_planting.h"
#include "incoming_reader.h"
#include "line_map.h"
#include "monitor_protocol.h"
#include "program_picture.h"
#include "request_queue.h"
#include "session_snapshot.h"
#include "step_controller.h"
#include "stop_reading.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
// being told that its snapshot changed. The window draws everything from
// the snapshot; the session never touches a widget.
class SessionObserver
{
public:
    virtual ~SessionObserver() = default;
    virtual std::int64_t nowMs() = 0;
    // A modal message to the person.
    virtual void message(const std::string& text) = 0;
    // Something in the snapshot changed: the window draws it again.
    virtual void sessionChanged() = 0;
    // An event of the session, in a line of words, for the window's log:
    // connected, stopped, a step ended, a breakpoint set or given up, out of
    // step and in step again.
    virtual void noteEvent(const std::string& text) { static_cast<void>(text); }
};

// The debugger's session with the board, a facade over its parts: the
// request queue (every exchange, with its answer and deadline), the picture
// of the program and the readings that bring it, the breakpoints planted,
// and the steps. The poller's tick hands in what arrived, the window hands
// in the person's actions, and both return at once; nothing here waits for
// the board.
class SessionEngine
{
public:
    static constexpr std::int64_t kAnswerMs = RequestQueue::kAnswerMs;
    static constexpr std::int64_t kResyncQuietMs = RequestQueue::kResyncQuietMs;
    static constexpr int kTickMs = static_cast<int>(RequestQueue::kTickMs);
    // The pause before the rest of a report in pieces is read, and before
    // the memory request.
    static constexpr int kPauseMs = 50;

    SessionEngine();
    ~SessionEngine();
    SessionEngine(const SessionEngine&) = delete;
    SessionEngine& operator=(const SessionEngine&) = delete;

    void attach(SessionLine& line, SessionObserver& observer);
    // The module's image as its .hex gives it, where the steps that follow
    // the program read its instructions and the clears find the program's
    // own words; nothing while none is known.
    void setProgramImage(const ProgramImage* image);
    // The module's lines and their addresses: read from the grid when it
    // is first needed after its addresses changed (a module opened).
    void setLines(const SourceGrid& grid);
    const LineMap& lines();
    void setStartAddress(std::int32_t address) { m_picture.setStart(address); }
    // Whether a reading after a stop also reads the CPU's own registers
    // (a 32-byte dump at FE00h after the registers and memory).
    void setReadCpuRegisters(bool read) { m_picture.setReadCpuRegisters(read); }
    // What the data panels read after the picture, at every stop and Load:
    // the dumps from `starts`, and up to `stackDumps` dumps of the stack.
    void setPanelReadings(std::vector<std::int32_t> starts, std::size_t stackDumps)
    {
        m_picture.setPanelReadings(std::move(starts), stackDumps);
    }

    // Everything the window shows, as values.
    SessionSnapshot snapshot() const;
    SessionState state() const { return m_state; }
    // The breakpoints planted in the program, and the person's as listed.
    const BreakpointTable& breakpoints() const { return m_breakpoints.table(); }
    const BreakpointList& breakpointList() const { return m_list; }
    const ProgramPicture& picture() const { return m_picture; }
    bool stepping() const { return m_steps.stepping(); }
    const StepController& steps() const { return m_steps; }

    // Puts the IP where a report would have put it, without one: for tests
    // and tools that start the window at a given place.
    void setIp(std::int32_t address);

    // True while a sequence is under way: an answer is awaited or requests
    // wait their turn. Controls that would start another are off.
    bool sequenceUnderWay() const { return m_queue.underWay(); }
    bool outOfStep() const { return m_queue.outOfStep(); }

    // Which actions may start now.
    bool canLoad() const;
    bool canRun() const; // run, step, run to a line
    bool canBreak() const;
    bool canReset() const;
    bool canToggleBreakpoints() const;

    // --- The person's actions ---------------------------------------------
    // The download begins.
    void connecting();
    // The download is done: the program is on the board, not started.
    void connected();
    // The link is closed (disconnect, exit, a lost line): nothing is awaited.
    void disconnected();
    // True when breakpoints stand planted in the program on the board.
    bool breakpointsPlanted() const;
    // Before a disconnect or exit while the program stands: every planted
    // breakpoint is taken out with its word. True while the clears are
    // still going out.
    bool takeOutBreakpoints();
    // The IP shows the module's start address as the listing gives it.
    void showStartAddress();
    // No address is known to show (a module without its listing).
    void showNoAddress();
    // Forgets what was shown of the program on the board.
    void clearPicture();
    // Whether another module may be opened now; false, with a message where
    // the person must act first, while the program runs with breakpoints
    // planted in it.
    bool mayOpenModule();
    // Another module is being opened: the breakpoints planted for the one
    // before are taken out of the program on the board (their words go
    // back), and the table is free. Called before the new module's image
    // and lines are given.
    void moduleReplaced();
    // Load: a reading of the registers and memory; the target counts as
    // stopped.
    void loadRegisters();
    // The data panels' dumps alone, read now while the program stands (a
    // panel opened, another address asked for); nothing while it runs.
    void readPanels();
    // The memory area's tab and the memory-start box.
    void selectArea(std::size_t area);
    void setMemoryStart(std::int32_t address);
    // A double click on `row`: set or clear the breakpoint at its address.
    void toggleBreakpoint(int row);
    // The same for an instruction's address (from the disassembly): the
    // mark goes on the line that starts there, if one does.
    void toggleBreakpointAt(std::int32_t address);
    // The list of breakpoints: switch one off (out of the program, kept in
    // the list) or on again, delete one, delete all.
    void switchBreakpoint(std::int32_t address, bool on);
    void removeBreakpoint(std::int32_t address);
    void removeAllBreakpoints();
    void run();
    void breakProgram();
    void resetProgram();
    // Single step from the current line; without the machine code from the
    // selected row to the next line by address.
    void step(int selectedRow);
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
        Read,     // it read or sent something
        Nothing,  // nothing had arrived
        LineLost,
    };
    // Reads at most one message and acts on it, sends what can go out, and
    // gives up what is overdue.
    TickEnd tick();
    // When the poller must come back: as soon as an awaited answer can have
    // arrived, when a pause ends, and every kTickMs otherwise.
    std::int64_t nextTickInMs();

private:
    class Line;

    TickEnd readDump();
    TickEnd readReport();
    void actOnReportBytes(const std::vector<std::uint8_t>& bytes);
    void startStep(const std::function<void()>& begin);
    // The last tick read something: while nothing is awaited, the next one
    // comes a pause later.
    bool m_readLastTick = false;
    // When the last run command went out.
    std::int64_t m_runSentAt = 0;
    void giveUpOverdue();
    void tickOutOfStep();
    void toggleInTurn(int row, std::int32_t address);
    // Runs a change of the breakpoints now, or when what is under way has
    // its answers.
    void changeBreakpointsInTurn(const std::function<void()>& change);
    void queueRun();
    void pump();
    void changed();
    void say(const std::string& text);
    void note(const std::string& text);
    std::int64_t now() const;
    bool linked() const;

    SessionLine* m_line = nullptr;
    SessionObserver* m_observer = nullptr;
    std::unique_ptr<Line> m_queueLine;
    SessionState m_state = SessionState::NotConnected;
    RequestQueue m_queue;
    BreakpointPlanting m_breakpoints;
    BreakpointList m_list{m_breakpoints};
    ProgramPicture m_picture;
    IncomingReader m_incoming;
    StepController m_steps;
    StopReading m_stops;
    LineMap m_lines;
    const SourceGrid* m_grid = nullptr;
    std::uint64_t m_linesVersion = 0;
    const ProgramImage* m_image = nullptr;

};
