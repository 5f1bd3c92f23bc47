#pragma once

#include <cstddef>
#include <cstdint>

class TForm1;

// The two halves of the breakpoint toggle, also used by single step to
// lift its temporary breakpoint by address.

// Sets a breakpoint at `address` from `row`: the first free entry, the mark
// on that row, the set-breakpoint command and "S"; "too many breakpoints!"
// when all entries are in use.
void setBreakpoint(TForm1& form, int row, std::int32_t address);

// Clears the breakpoint of `entry` at `address`: the entry freed, the
// clear-breakpoint command with the word the board reported for it, "D",
// and the mark off every row of that address.
void clearBreakpoint(TForm1& form, std::size_t entry, std::int32_t address);
