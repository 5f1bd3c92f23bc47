#pragma once

#include "breakpoint_table.h"
#include "cpu_registers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where the debugger stands with the board; the window's controls, hints
// and labels follow from it.
enum class SessionState {
    NotConnected, // no link
    Connecting,   // the link is open and the download is under way
    Loaded,       // the program is on the board and has not stopped yet
    StopReported, // the board reported a stop; its PSW and registers are on the way
    Stopped,      // the program has stopped and its picture is shown
    Running,      // the run command went out (for a run, a step or a run to a line)
};

// Why the program stands where it does, as the monitor's report said.
enum class StopReason {
    None, // nothing reported since the last run: "?"
    InvalidIndex,
    StackOverflow,
    Breakpoint,
    ArithmeticOverflow,
    Nmi,
    UserBreak,
    Reset,
};

// The red label's text for a reason: "?", "Breakpoint", "User break", ...
std::string_view stopReasonText(StopReason reason);
// The reason a stop report's letter names; None for a letter that is none.
StopReason stopReasonOfLetter(std::uint8_t letter);

// What ended the last stop, or what the run under way was sent for.
enum class StopCause { Other, Step, RunToLine, StepInto, StepOut, Instruction };

// A 32-byte dump as the board sends it: sixteen words, high byte first.
using Dump = std::array<std::uint8_t, 32>;

// The word at `index` (0 to 15) of a dump.
constexpr std::uint16_t dumpWord(const Dump& dump, std::size_t index)
{
    return static_cast<std::uint16_t>(dump[2 * index] << 8 | dump[2 * index + 1]);
}

constexpr std::size_t kMemoryAreaCount = 4;

// One kind of reading (the registers, a memory area, the CPU registers):
// what was read last, and what the person saw before the action that read
// it, against which its changes are marked. `count` grows with every
// reading and every forgetting, so a view draws only what is new.
struct Reading
{
    std::optional<Dump> dump;
    std::int32_t address = 0;
    std::optional<Dump> before;
    std::int32_t beforeAddress = 0;
    std::uint64_t count = 0;
    // The dump positions where a planted breakpoint stands (as bits); the
    // dump shows the program's own bytes there, not the trap.
    std::uint32_t breakpointBytes = 0;

    // The dump positions (0 to 31) that differ from what was seen before;
    // none when nothing of the same address was seen.
    std::vector<int> changedBytes() const;
    // The same for words (0 to 15).
    bool wordChanged(std::size_t index) const;
};

// Everything the window shows of the session, as values: the window turns
// them into text and marks.
struct SessionSnapshot
{
    SessionState state = SessionState::NotConnected;
    // Where the program stands, and what the IP box shows of it: nothing
    // known yet ("00000"), the module's start address as the listing gives
    // it, or the address a report gave.
    enum class IpShown { Unknown, Start, Report };
    std::int32_t ip = 0;
    IpShown ipShown = IpShown::Unknown;
    // Grows every time the IP's source line is to be selected and marked.
    std::uint64_t ipLineCount = 0;
    StopReason reason = StopReason::None;
    // The reason of a stop that only break took control of ("Invalid
    // index", "NMI"); None otherwise.
    StopReason standingReason = StopReason::None;
    std::optional<std::uint16_t> psw;
    bool stoppedWithoutPicture = false;
    StopCause lastStopCause = StopCause::Other;
    StopCause runCause = StopCause::Other;
    // The last breakpoint action: 'S' set, 'D' deleted, 0 none yet.
    char breakpointAction = 0;

    Reading registers;
    // The memory area shown (1 to 4), each area's start address, and the
    // area's last reading.
    std::size_t memoryArea = 1;
    std::array<std::int32_t, kMemoryAreaCount> memoryStarts{};
    std::array<Reading, kMemoryAreaCount> memory;
    Reading cpu;
    // The data panels' dumps by start address, and the stack's from SP on.
    std::vector<std::pair<std::int32_t, Reading>> panelMemory;
    std::vector<std::pair<std::int32_t, Reading>> stackMemory;

    // The breakpoints planted in the program by address; the person's as
    // listed (in the order they were set); the source rows of the person's
    // that are on (marked "B") and off, and of a step's own breakpoints.
    struct Listed
    {
        std::int32_t address = 0;
        int row = 0;
        bool on = true;
    };
    std::vector<std::int32_t> breakpoints;
    std::vector<Listed> listed;
    std::vector<int> markedRows;
    std::vector<int> offRows;
    std::vector<int> temporaryRows;

    bool sequenceUnderWay = false;
    bool outOfStep = false;
    // What the window waits for while a sequence is under way, and since
    // when (empty when nothing is awaited).
    std::string awaiting;
    std::int64_t awaitedSinceMs = 0;

    bool canLoad = false;
    bool canRun = false;
    bool canBreak = false;
    bool canReset = false;
    bool canToggleBreakpoints = false;

    std::int32_t memoryStart() const { return memoryStarts[memoryArea - 1]; }
    const Reading& shownMemory() const { return memory[memoryArea - 1]; }
};
