/*
 * Empties breakpoint entries in place and drops the start texts.
 */
#include "window_state.h"

void WindowState::freeAllBreakpoints()
{
    for (BreakpointEntry& entry : Breakpoints) {
        // Address 0 marks a free entry.
        entry.Address = 0;
        entry.WordReported = false;
    }
}

void WindowState::release()
{
    MainStartLabel.clear();
    // clear() alone keeps the capacity.
    MainStartLabel.shrink_to_fit();
    MainStartAddr.clear();
    MainStartAddr.shrink_to_fit();
}
