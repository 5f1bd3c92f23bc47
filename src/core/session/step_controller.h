#pragma once

#include "breakpoint_list.h"
#include "breakpoint_planting.h"
#include "program_picture.h"
#include "request_queue.h"
#include "session_snapshot.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class LineMap;
class ProgramImage;

// The steps: a step over a line, a run to a line, a step into, a step out,
// one instruction. Each plants temporary breakpoints where the program may
// go, lifting a breakpoint of the person's on the IP, runs the program only
// once the board has answered every set with its word, and after the stop
// takes its breakpoints out again and puts the lifted one back. A step into
// that came back into the middle of a line, and a step out that stopped on
// the return, go on by single instructions.
class StepController
{
public:
    using Say = std::function<void(const std::string& text)>;

    StepController(RequestQueue& queue, BreakpointPlanting& breakpoints, BreakpointList& list,
                   ProgramPicture& picture, Say say, std::function<void()> queueRun);

    void setLines(const LineMap* lines) { m_lines = lines; }
    void setProgramImage(const ProgramImage* image) { m_image = image; }
    // True when the module's machine code is at hand: the steps follow the
    // program then.
    bool followsProgram() const;

    bool stepping() const { return m_stepping; }
    // The temporary breakpoint the step stops at (0: none), and the row of
    // the person's breakpoint it lifted (0: none).
    std::int32_t stopAddress() const { return m_stopAddress; }
    int liftedRow() const { return m_liftedRow; }
    StopCause runCause() const { return m_stepping ? m_runCause : StopCause::Other; }
    StopCause lastStopCause() const { return m_lastStopCause; }
    // The run that goes out now was sent by the person (run), not a step.
    void plainRun() { m_runCause = StopCause::Other; }

    // The person's steps, from the IP (and the grid's selected row, for a
    // step without the machine code).
    void step(int selectedRow);
    void runToLine(int row);
    void stepInto() { beginFollowing(StopCause::StepInto, kFollowOnLimit); }
    void stepOut() { beginFollowing(StopCause::StepOut, 1); }
    void stepInstruction() { beginFollowing(StopCause::Instruction, 0); }

    // The program stopped and its PSW is in (or given up): a step under way
    // ends. True when it goes on by one more instruction, which the caller
    // queues with followOn() after the reading.
    bool stopped();
    void followOn() { startFollowing(StopCause::Instruction); }

    // A new connection or none: nothing is under way.
    void reset();

private:
    static constexpr int kFollowOnLimit = 64;

    void beginFollowing(StopCause kind, int followOns);
    void startFollowing(StopCause kind);
    void planFollowing(StopCause kind);
    void startLineStep(int row, bool toLine);
    bool plantAndRun(const std::vector<std::int32_t>& addresses, std::int32_t ip);
    // Queues the run, to go out once every set the step sent was answered;
    // otherwise the step is called off.
    void runWhenPlanted(std::vector<std::int32_t> planted);
    void finish();
    std::int32_t ip() const { return m_picture.ip(); }
    std::int32_t addressOfRow(int row) const;
    int rowAt(std::int32_t address) const;

    RequestQueue& m_queue;
    BreakpointPlanting& m_breakpoints;
    BreakpointList& m_list;
    ProgramPicture& m_picture;
    Say m_say;
    std::function<void()> m_queueRun;
    const LineMap* m_lines = nullptr;
    const ProgramImage* m_image = nullptr;

    bool m_stepping = false;
    // The temporary breakpoint the step stops at, the others it planted,
    // and the person's breakpoint it lifted from the IP (by its marked row,
    // or by address where no row marks it).
    std::int32_t m_stopAddress = 0;
    std::vector<std::int32_t> m_temporaries;
    int m_liftedRow = 0;
    std::int32_t m_liftedAddress = 0;
    // Single instructions a step may still go on by after it stops.
    int m_followOnsLeft = 0;
    StopCause m_followKind = StopCause::Other;
    StopCause m_runCause = StopCause::Other;
    StopCause m_lastStopCause = StopCause::Other;
    // The 32 bytes from SP, read before a step whose way out is a return.
    std::optional<Dump> m_stack;
};
