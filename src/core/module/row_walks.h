#pragma once

#include "source_grid.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Walks over the source grid's address column (column 1).

// The row of the source line that holds the code at `ip`. Rows are read from
// row 1 up to, not including, the last row, while the address read last is
// below `ip`; a row without an address reads as 0 and so never ends the
// walk. The row whose address equals `ip` is given, else the row before the
// first row with a higher address (the line in whose code `ip` lies), or the
// row before the last one read when no address reaches `ip`.
//
// The result is 0 when no row was read at all (an `ip` of 0 or below, or a
// grid without source rows); selecting row 0 selects row 1.
int rowOfAddress(const SourceGrid& grid, std::int32_t ip);

// The current line of `ip`: the source line that holds the code at `ip`,
// wherever the listing put it. Rows are read from row 1 up to, not
// including, the last row the view shows (SourceGrid::shownRowCount); a
// row without an address never matches.
//  - The first row whose address equals `ip` is the current line, also when
//    it stands after lines of higher addresses (a module body written below
//    its procedures).
//  - Otherwise, when the addresses ascend from row to row, the row that
//    rowOfAddress gives (its choices for comment rows and for an `ip`
//    beyond every address stay).
//  - Otherwise the row with the highest address below `ip` (the first of
//    them): the line in whose code `ip` lies. 0 when no address is below.
// 0 (which selects row 1) for an `ip` of 0 or below.
int currentLineOfAddress(const SourceGrid& grid, std::int32_t ip);

// True when the shown rows' addresses never fall from one row with an
// address to the next (rows without an address are passed over).
bool addressesAscend(const SourceGrid& grid);

// The first row, from row 1 to the last, whose column-1 text is exactly
// `address` (case-sensitive text comparison); nothing when no row has it.
// An empty `address` finds the first row without an address.
std::optional<int> firstRowWithAddressText(const SourceGrid& grid, std::string_view address);

// The walks below read rows from `from` (at least 1) up to the second-last
// row; the last row is always empty and is never read.

// The first row from `from` on that carries the breakpoint mark.
std::optional<int> markedRowFrom(const SourceGrid& grid, int from);

// The first row from `from` on whose address is above `address`: the next
// line with code. Rows without an address read as 0 and are passed over.
std::optional<int> nextRowAbove(const SourceGrid& grid, int from, std::int32_t address);

// The first row from row 1 on whose address is not below `address`.
std::optional<int> firstRowNotBelow(const SourceGrid& grid, std::int32_t address);

// Every marked row whose address is `address`, in order.
std::vector<int> markedRowsOfAddress(const SourceGrid& grid, std::int32_t address);
