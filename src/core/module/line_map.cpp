#include "line_map.h"

#include "source_grid.h"

#include <algorithm>

LineMap LineMap::fromGrid(const SourceGrid& grid)
{
    LineMap map;
    map.m_addresses.assign(static_cast<std::size_t>(std::max(grid.RowCount(), 0)), 0);
    for (int row = 1; row < grid.RowCount() - 1; ++row) {
        const std::int32_t address = grid.addressOfRow(row);
        map.m_addresses[static_cast<std::size_t>(row)] = address;
        if (address > 0)
            map.m_sorted.push_back(static_cast<std::uint32_t>(address));
    }
    std::sort(map.m_sorted.begin(), map.m_sorted.end());
    map.m_sorted.erase(std::unique(map.m_sorted.begin(), map.m_sorted.end()), map.m_sorted.end());
    return map;
}

std::int32_t LineMap::addressOfRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    return m_addresses[static_cast<std::size_t>(row)];
}

int LineMap::firstRowAt(std::int32_t address) const
{
    for (int row = 1; row < rowCount() - 1; ++row)
        if (m_addresses[static_cast<std::size_t>(row)] == address)
            return row;
    return 0;
}

std::optional<int> LineMap::nextRowAbove(int from, std::int32_t address) const
{
    for (int row = std::max(from, 1); row < rowCount() - 1; ++row)
        if (m_addresses[static_cast<std::size_t>(row)] > address)
            return row;
    return std::nullopt;
}

std::uint32_t LineMap::lineStartAtOrBelow(std::uint32_t address) const
{
    const auto above = std::upper_bound(m_sorted.begin(), m_sorted.end(), address);
    return above == m_sorted.begin() ? 0 : *(above - 1);
}

std::uint32_t LineMap::nextLineAddressAbove(std::uint32_t address) const
{
    const auto above = std::upper_bound(m_sorted.begin(), m_sorted.end(), address);
    return above == m_sorted.end() ? 0 : *above;
}
