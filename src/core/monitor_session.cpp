/*
 * Keeps the flags and quiet-tick counters that tell which answer from the board is awaited. A
 * reading goes registersRequested, registersArrived, memoryRequested, memoryArrived, and each of
 * these restarts the dump deadline. The PSW request has a flag and counter of its own, so neither
 * deadline moves the other.
 */
#include "monitor_session.h"

void MonitorSession::registersRequested()
{
    WaitingForRegs = true;
    WaitingForMemory = false;
    m_quietDumpTicks = 0;
}

void MonitorSession::registersArrived()
{
    WaitingForRegs = false;
    WaitingForMemory = true;
    m_quietDumpTicks = 0;
}

void MonitorSession::memoryRequested(std::int32_t address)
{
    RequestedMemory = address;
    m_quietDumpTicks = 0;
}

std::int32_t MonitorSession::memoryArrived()
{
    WaitingForMemory = false;
    m_quietDumpTicks = 0;
    return RequestedMemory;
}

MonitorSession::QuietOutcome MonitorSession::noteQuietDumpTick()
{
    // The count moves only while a dump is awaited. With a limit of 3, two quiet ticks in a row
    // still wait and the third gives up.
    if (!readingUnderWay() || ++m_quietDumpTicks < kQuietTicksBeforeGivingUp)
        return QuietOutcome::StillWaiting;
    // Must be read before the flags below are cleared.
    const QuietOutcome outcome =
        WaitingForRegs ? QuietOutcome::GaveUpRegisters : QuietOutcome::GaveUpMemory;
    WaitingForRegs = false;
    WaitingForMemory = false;
    m_quietDumpTicks = 0;
    return outcome;
}

void MonitorSession::pswRequested()
{
    PswRequested = true;
    m_quietReportTicks = 0;
}

void MonitorSession::pswArrived()
{
    PswRequested = false;
    m_quietReportTicks = 0;
}

bool MonitorSession::noteQuietReportTick()
{
    if (!PswRequested || ++m_quietReportTicks < kQuietTicksBeforeGivingUp)
        return false;
    pswArrived();
    return true;
}

void MonitorSession::forgetAwaited()
{
    PswRequested = false;
    m_quietReportTicks = 0;
    WaitingForRegs = false;
    WaitingForMemory = false;
    m_quietDumpTicks = 0;
    PendingSavedWords.clear();
}

void MonitorSession::forgetPreviousDumps()
{
    PreviousRegisters.reset();
    for (std::optional<Dump>& memory : PreviousMemory)
        memory.reset();
    PreviousMemoryAddress = {};
}
