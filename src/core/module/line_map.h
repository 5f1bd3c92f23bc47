#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class SourceGrid;

// The source lines' code addresses as numbers, read once from the grid's
// address column when a module's listing is in: the walks a step makes
// compare numbers instead of reading hex text. Rows are numbered as the
// grid numbers them; the grid's last row is always empty and is never read.
class LineMap
{
public:
    LineMap() = default;
    static LineMap fromGrid(const SourceGrid& grid);

    // The grid's row count, the empty last row included.
    int rowCount() const { return static_cast<int>(m_addresses.size()); }
    // A row's code address; 0 for a row without one or outside the map.
    std::int32_t addressOfRow(int row) const;
    // The first row whose code starts at `address`; 0 when none does.
    int firstRowAt(std::int32_t address) const;
    // The first row from `from` on whose address is above `address`: the
    // next line with code.
    std::optional<int> nextRowAbove(int from, std::int32_t address) const;
    // The highest line address not above `address`; 0 when none is.
    std::uint32_t lineStartAtOrBelow(std::uint32_t address) const;
    // The lowest line address above `address`; 0 when none is.
    std::uint32_t nextLineAddressAbove(std::uint32_t address) const;

private:
    std::vector<std::int32_t> m_addresses; // by row; row 0 is the title row
    std::vector<std::uint32_t> m_sorted;   // the distinct line addresses, ascending
};
