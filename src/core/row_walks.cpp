/*
 * Searches the grid's rows from top to bottom for an address or a mark and keeps nothing between
 * calls. A search without a match gives nullopt or an empty list; rowOfAddress instead gives a row
 * number in every case.
 */
#include "row_walks.h"

#include <algorithm>

namespace {
constexpr int kAddressColumn = SourceGrid::kAddressColumn;
}

int rowOfAddress(const SourceGrid& grid, std::int32_t ip)
{
    // The last row is always empty and is never read.
    const int end = grid.RowCount() - 1;
    int row = 1;
    std::int32_t lastAddress = 0;
    // With rows 1 to 3 at 10h, 14h and 20h and an ip of 16h, the walk reads 20h and leaves `row`
    // at 4, so the result is 4 - 2 = 2. An ip of 14h leaves it at 3 and gives 3 - 1 = 2.
    while (row < end && lastAddress < ip) {
        lastAddress = grid.addressOfRow(row);
        ++row;
    }
    // `row` is one past the row read last.
    if (lastAddress == ip || row == 1)
        return row - 1;
    return row - 2;
}

std::optional<int> firstRowWithAddressText(const SourceGrid& grid, std::string_view address)
{
    for (int row = 1; row < grid.RowCount(); ++row)
        if (grid.text(kAddressColumn, row) == address)
            return row;
    return std::nullopt;
}

std::optional<int> markedRowFrom(const SourceGrid& grid, int from)
{
    for (int row = std::max(from, 1); row < grid.RowCount() - 1; ++row)
        if (grid.isMarked(row))
            return row;
    return std::nullopt;
}

std::optional<int> nextRowAbove(const SourceGrid& grid, int from, std::int32_t address)
{
    for (int row = std::max(from, 1); row < grid.RowCount() - 1; ++row)
        if (grid.addressOfRow(row) > address)
            return row;
    return std::nullopt;
}

std::optional<int> firstRowNotBelow(const SourceGrid& grid, std::int32_t address)
{
    // Rows without an address read as 0, so they match too when `address` is 0 or below.
    for (int row = 1; row < grid.RowCount() - 1; ++row)
        if (grid.addressOfRow(row) >= address)
            return row;
    return std::nullopt;
}

std::vector<int> markedRowsOfAddress(const SourceGrid& grid, std::int32_t address)
{
    std::vector<int> rows;
    for (int row = 1; row < grid.RowCount() - 1; ++row)
        if (grid.isMarked(row) && grid.addressOfRow(row) == address)
            rows.push_back(row);
    return rows;
}
