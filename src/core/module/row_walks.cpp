#include "row_walks.h"

#include <algorithm>

namespace {
constexpr int kAddressColumn = SourceGrid::kAddressColumn;

// The walk of rowOfAddress over the rows before `end`.
int walkToAddress(const SourceGrid& grid, std::int32_t ip, int end)
{
    int row = 1;
    std::int32_t lastAddress = 0;
    while (row < end && lastAddress < ip) {
        lastAddress = grid.addressOfRow(row);
        ++row;
    }
    // `row` is one past the row read last.
    if (lastAddress == ip || row == 1)
        return row - 1;
    return row - 2;
}

} // namespace

int rowOfAddress(const SourceGrid& grid, std::int32_t ip)
{
    // The last row is always empty and is never read.
    return walkToAddress(grid, ip, grid.RowCount() - 1);
}

int currentLineOfAddress(const SourceGrid& grid, std::int32_t ip)
{
    if (ip <= 0)
        return 0;
    // The rows the view shows, up to their empty last row.
    const int end = grid.shownRowCount() - 1;
    // The row of the highest address below `ip` so far, and that address.
    int below = 0;
    std::int32_t belowAddress = 0;
    for (int row = 1; row < end; ++row) {
        if (grid.text(kAddressColumn, row).empty())
            continue;
        const std::int32_t address = grid.addressOfRow(row);
        if (address == ip)
            return row;
        if (address < ip && (below == 0 || address > belowAddress)) {
            below = row;
            belowAddress = address;
        }
    }
    // Where the lines ascend the walk's choices stand: it may take a comment
    // row after the line of code, or stop short when `ip` is beyond every
    // address.
    if (addressesAscend(grid))
        return walkToAddress(grid, ip, end);
    return below;
}

bool addressesAscend(const SourceGrid& grid)
{
    const int end = grid.shownRowCount() - 1;
    std::int32_t previous = 0;
    for (int row = 1; row < end; ++row) {
        if (grid.text(kAddressColumn, row).empty())
            continue;
        const std::int32_t address = grid.addressOfRow(row);
        if (address < previous)
            return false;
        previous = address;
    }
    return true;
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
