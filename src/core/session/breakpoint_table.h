#pragma once

#include "one_based_array.h"

#include <cstddef>
#include <cstdint>

// One entry of the breakpoint table; Address 0 marks a free entry.
struct BreakpointEntry
{
    std::int32_t Address = 0;
    std::int32_t SavedWord = 0;
    // True once the board has reported SavedWord for this very breakpoint;
    // only such a word is ever handed back.
    bool WordReported = false;
    // True when the board never reported it and the word is the module
    // image's, the program's own word there.
    bool WordFromImage = false;
};

constexpr std::size_t kBreakpointCount = 20;
using BreakpointTable = OneBasedArray<BreakpointEntry, kBreakpointCount>;

// The rules of the breakpoint table: 20 entries numbered 1 to 20, Address 0
// marking a free one. An address stands in the table at most once and 0 is
// never a breakpoint address.

// The entry that holds `address`, scanning 1 to 20; 0 when none does, and
// always 0 for address 0.
std::size_t findBreakpoint(const BreakpointTable& table, std::int32_t address);
// The lowest-numbered free entry; 0 when all 20 are in use.
std::size_t freeBreakpointEntry(const BreakpointTable& table);
