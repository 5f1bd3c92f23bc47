#pragma once

#include "breakpoint_table.h"
#include "monitor_session.h"
#include "one_based_array.h"

#include <cstdint>
#include <string>

constexpr std::size_t kMemoryAreaCount = 4;

// The window module's shared state, with its start values: the monitor
// session with what is awaited of the board, and the rest. The window owns
// one of these; tests create them afresh.
struct WindowState : MonitorSession
{
    bool Stepping = false;
    bool BreakReported = false;

    std::string MainStartLabel;
    std::string MainStartAddr;

    // Start addresses of the memory areas "global", "frame", "stack", "free".
    OneBasedArray<std::int32_t, kMemoryAreaCount> MemStart{{0xE000, 0xE7E0, 0xFDE0, 0xFE00}};

    BreakpointTable Breakpoints;

    std::int32_t StepStopAddr = 0;
    std::int32_t StepBreakRow = 0;

    // Letters of PSW bits 0 to 6.
    std::string PswLetters = "NCVZEMU";

    // Frees all 20 entries; the saved words stay.
    void freeAllBreakpoints();

    // End of the process: the module releases its texts.
    void release();
};
