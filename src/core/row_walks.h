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
