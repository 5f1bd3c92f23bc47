#pragma once

#include "breakpoint_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Where the debugger stands with the board; the window's controls, hints
// and labels follow from it and from the session engine's queue.
enum class SessionState {
    NotConnected, // no link
    Connecting,   // the link is open and the download is under way
    Loaded,       // the program is on the board and has not stopped yet
    StopReported, // the board reported a stop; its PSW and registers are on the way
    Stopped,      // the program has stopped and its picture is shown
    Running,      // the run command went out (for a run, a step or a run to a line)
};

// What the session holds of the monitor: the reading under way, the
// breakpoints' saved words still on their way, and the dumps shown last.
// The session engine alone writes it.
struct MonitorSession
{
    // A 32-byte dump as the board sends it.
    using Dump = std::array<std::uint8_t, 32>;

    SessionState State = SessionState::NotConnected;

    // The reading under way: the register dump, then the memory dump of
    // RequestedMemory.
    bool WaitingForRegs = false;
    bool WaitingForMemory = false;
    std::int32_t RequestedMemory = 0;

    // Set-breakpoint commands whose step went on without their "B" report,
    // which may still come.
    SavedWordQueue PendingSavedWords;

    // The dumps shown last, for marking what changed: the registers, and
    // each memory area's bytes with the address they came from.
    std::optional<Dump> PreviousRegisters;
    std::array<std::optional<Dump>, 4> PreviousMemory;
    std::array<std::int32_t, 4> PreviousMemoryAddress{};

    bool readingUnderWay() const { return WaitingForRegs || WaitingForMemory; }

    // Nothing is awaited any more: a new connection, or none.
    void forgetAwaited();
    // The old program's picture is gone: nothing shown counts as changed
    // against it.
    void forgetPreviousDumps();
};
