#pragma once

#include "source_grid.h"

#include <cstdint>
#include <optional>
#include <string_view>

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
