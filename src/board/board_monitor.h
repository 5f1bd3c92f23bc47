#pragma once

// The monitor program the download brings up, on the C166 core: it serves
// the debugger's commands and runs the program between them.
//
// Breakpoints are TRAP #08h words (9Bh 10h) planted in the program; the
// "B" report carries the program's own word. The monitor owns these trap
// vectors, and what the program does to reach them decides its report:
//   TRAP #08h, a planted breakpoint or one in the program    "I" Breakpoint
//   TRAP #0Ch, the run-time's failed index or range check     "A" Invalid index
//   TRAP #0Dh, the run-time's arithmetic overflow check       "M" Arithmetic overflow
//   stack overflow (SP below STKOV) and underflow (above STKUN), or TRAP #04h/#06h
//                                                             "C" Stack overflow
//   NMI (from the board's console), or TRAP #02h              "N" NMI
//   class B traps: undefined opcode, protected instruction with wrong bytes,
//   word access at an odd address, branch to an odd address; TRAP #0Ah
//                                                             "S", the trap named in the log
//   a TRAP to an empty vector of the program                  "S", named in the log
//   SRST, or TRAP #00h                                        "R", then the start address
// Each report gives the address of the instruction that stopped the
// program, and the program stands there: a stack overflow leaves what the
// instruction pushed, and running on executes that instruction again.
//
// "Run" from an address where a breakpoint is planted first executes the
// program's own instruction there (its saved word put back for that one
// instruction), then plants the trap again and runs on; the breakpoint is
// hit the next time the program comes round. "Run" from a TRAP of the
// program itself that stopped it goes on after the TRAP.

#include "board_parts.h"
#include "cpu/c166_core.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class BoardMonitor
{
public:
    // The break command.
    static constexpr std::uint8_t kEsc = 0x1B;
    // The word a planted breakpoint leaves in memory: TRAP #08h.
    static constexpr std::uint16_t kTrapWord = 0x109B; // bytes 9Bh 10h

    BoardMonitor();

    // The image is loaded: the program stands stopped at `start`.
    void start(BoardParts& board, std::uint32_t start);
    // A byte from the PC.
    void byte(BoardParts& board, std::uint8_t byte);
    // Lets the program run up to board.nowUs.
    void advance(BoardParts& board);
    // When the program next needs time while it runs.
    std::optional<std::int64_t> nextWakeUs(const BoardConfig& config, std::int64_t nowUs) const;

    // A stop report at the current IP, as if from outside the program.
    void stopWith(BoardParts& board, char letter);
    // The program resets itself: an "R" report.
    void resetProgram(BoardParts& board);
    // The pace changes from now on.
    void restartPace(std::int64_t nowUs);
    // The next dump stops after faults.shortDumpBytes bytes.
    void shortenNextDump() { m_shortenNextDump = true; }
    void clear();

    bool running() const { return m_running; }
    std::uint32_t startAddress() const { return m_start; }
    const std::set<std::uint32_t>& breakpoints() const { return m_breakpoints; }
    const c166::Core& core() const { return m_core; }

    static constexpr std::size_t kReportSize = 4;
    static constexpr std::size_t kDumpSize = 32;

private:
    void runCommand(BoardParts& board);
    void commandRun(BoardParts& board);
    void commandReset(BoardParts& board, std::int64_t reportAtUs);
    void commandSetBreakpoint(BoardParts& board, std::uint32_t address);
    void commandClearBreakpoint(BoardParts& board, std::uint32_t address, std::uint16_t word);
    void sendDump(BoardParts& board, const std::array<std::uint8_t, kDumpSize>& dump);
    void stopped(BoardParts& board, const c166::Core::Event& event, std::int64_t atUs);
    void sendStop(BoardParts& board, char letter, std::int64_t atUs);
    void stepFromBreakpoint(BoardParts& board);
    // When the answer to the command that has just come goes to the line.
    static std::int64_t answerAt(const BoardParts& board);
    static std::uint64_t unitsPerSecond(const BoardConfig& config);
    std::int64_t timeOf(const BoardParts& board, std::uint64_t units) const;

    c166::Core m_core;
    std::uint32_t m_start = 0;
    std::set<std::uint32_t> m_breakpoints;
    std::map<std::uint32_t, std::uint16_t> m_saved; // the program's word under each trap
    std::vector<std::uint8_t> m_command;
    bool m_running = false;
    bool m_stepFirst = false;
    std::int64_t m_runStartUs = 0;
    std::uint64_t m_runUnits = 0; // states or instructions since m_runStartUs
    bool m_shortenNextDump = false;
};
