#include "row_walks.h"

#include "hex_text.h"

int rowOfAddress(const SourceGrid& grid, std::int32_t ip)
{
    constexpr int kAddressColumn = 1;
    // The last row is always empty and is never read.
    const int end = grid.RowCount() - 1;
    int row = 1;
    std::int32_t lastAddress = 0;
    while (row < end && lastAddress < ip) {
        lastAddress = HexToInt(grid.cell(kAddressColumn, row));
        ++row;
    }
    // `row` is one past the row read last.
    if (lastAddress == ip || row == 1)
        return row - 1;
    return row - 2;
}

std::optional<int> firstRowWithAddressText(const SourceGrid& grid, std::string_view address)
{
    constexpr int kAddressColumn = 1;
    for (int row = 1; row < grid.RowCount(); ++row)
        if (grid.cell(kAddressColumn, row) == address)
            return row;
    return std::nullopt;
}
