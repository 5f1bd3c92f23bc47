/*
 * Scans the 1-based table linearly, which leaves 0 free to mean nothing found; a lookup of address
 * 0 must not match a free entry.
 */
#include "breakpoint_table.h"

std::size_t findBreakpoint(const BreakpointTable& table, std::int32_t address)
{
    if (address == 0)
        return 0;
    for (std::size_t entry = 1; entry <= table.size(); ++entry)
        if (table[entry].Address == address)
            return entry;
    return 0;
}

std::size_t freeBreakpointEntry(const BreakpointTable& table)
{
    for (std::size_t entry = 1; entry <= table.size(); ++entry)
        if (table[entry].Address == 0)
            return entry;
    return 0;
}
