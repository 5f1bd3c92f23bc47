#pragma once

#include "breakpoint_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Where the debugger stands with the board; the window's controls, hints
// and labels follow from it alone.
enum class SessionState {
    NotConnected, // no link
    Connecting,   // the link is open and the download is under way
    Loaded,       // the program is on the board and has not stopped yet
    StopReported, // the board reported a stop; its PSW and registers are on the way
    Stopped,      // the program has stopped and its picture is shown
    Running,      // the run command went out
    Stepping,     // a single step's run went out
};

// True while the program on the board is taken to run.
constexpr bool programRuns(SessionState state)
{
    return state == SessionState::Running || state == SessionState::Stepping;
}

// True while the board's monitor listens: connected and not downloading.
constexpr bool monitorListens(SessionState state)
{
    return state != SessionState::NotConnected && state != SessionState::Connecting;
}

// The monitor session: what has been asked of the board and is still
// awaited, and what was last shown of it.
//
// The board's answers carry no framing: a 32-byte dump and a 4-byte report
// are told apart only by what the poller expects. So every request that is
// answered with a dump or a report is noted here, a new one is not sent on
// top of one under way, and an answer that does not come by its deadline
// is given up in one place, so that the bytes after it are read for what
// they are.
struct MonitorSession
{
    // A 32-byte dump as the board sends it.
    using Dump = std::array<std::uint8_t, 32>;

    // A dump awaited for this many ticks in a row with nothing received is
    // not coming: the monitor answers within milliseconds, ticks are at
    // least 100 ms apart.
    static constexpr int kQuietTicksBeforeGivingUp = 3;

    SessionState State = SessionState::NotConnected;

    // The reading under way: the register dump, then the memory dump of
    // RequestedMemory.
    bool WaitingForRegs = false;
    bool WaitingForMemory = false;
    std::int32_t RequestedMemory = 0;

    // A PSW request went out and its "P" report is awaited: a second stop
    // report meanwhile (a break that crossed the stop on the line) asks for
    // no second one, whose report would land in the register dump.
    bool PswRequested = false;

    // Set-breakpoint commands awaiting their "B" report, with their own
    // deadline.
    SavedWordQueue PendingSavedWords;

    // The dumps shown last, for marking what changed: the registers, and
    // each memory area's bytes with the address they came from.
    std::optional<Dump> PreviousRegisters;
    std::array<std::optional<Dump>, 4> PreviousMemory;
    std::array<std::int32_t, 4> PreviousMemoryAddress{};

    bool readingUnderWay() const { return WaitingForRegs || WaitingForMemory; }

    // The register dump request went out.
    void registersRequested();
    // The register dump came; the memory dump is asked for next.
    void registersArrived();
    // The memory dump request for `address` went out.
    void memoryRequested(std::int32_t address);
    // The memory dump came; the address it was asked for.
    std::int32_t memoryArrived();

    // What a tick that received nothing means for the reading under way.
    enum class QuietOutcome { StillWaiting, GaveUpRegisters, GaveUpMemory };
    QuietOutcome noteQuietDumpTick();
    // Something came while a dump was awaited (a whole dump or a piece).
    void noteDumpBytes() { m_quietDumpTicks = 0; }

    // The PSW request went out; its report came.
    void pswRequested();
    void pswArrived();
    // A tick found no report while the PSW report is awaited; true when it is
    // given up (it is not coming).
    bool noteQuietReportTick();

    // Nothing is awaited any more: a new connection, or none.
    void forgetAwaited();
    // The old program's picture is gone: nothing shown counts as changed
    // against it.
    void forgetPreviousDumps();

private:
    int m_quietDumpTicks = 0;
    int m_quietReportTicks = 0;
};
