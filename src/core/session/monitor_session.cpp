/*
 * Clears either what is still awaited or the dumps kept for comparison; State and RequestedMemory
 * stay untouched.
 */
#include "monitor_session.h"

void MonitorSession::forgetAwaited()
{
    WaitingForRegs = false;
    WaitingForMemory = false;
    PendingSavedWords.clear();
}

void MonitorSession::forgetPreviousDumps()
{
    PreviousRegisters.reset();
    for (std::optional<Dump>& memory : PreviousMemory)
        memory.reset();
    PreviousMemoryAddress = {};
}
