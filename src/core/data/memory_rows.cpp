/*
 * Lays out a run of memory bytes as table rows of sixteen, each with an address label, hex cells
 * and a character column. memoryRows walks the bytes row by row and cell by cell, and marks a cell
 * when a byte of it changed or belongs to a breakpoint. The paging functions move a window's start
 * by 256 bytes. Addresses wrap at 24 bits throughout.
 */
#include "memory_rows.h"

#include "dump_view.h"

#include <algorithm>

namespace {

std::string hexByte(std::optional<std::uint8_t> byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!byte)
        return "??";
    return {kDigits[*byte >> 4], kDigits[*byte & 0xF]};
}

char characterOf(std::optional<std::uint8_t> byte)
{
    if (!byte)
        return ' ';
    // 7Fh (DEL) and the bytes from 80h up are not printable ASCII and show as '.'.
    return *byte >= 0x20 && *byte < 0x7F ? static_cast<char>(*byte) : '.';
}

} // namespace

std::vector<MemoryRow> memoryRows(std::uint32_t start,
                                  std::span<const std::optional<std::uint8_t>> bytes,
                                  std::span<const std::optional<std::uint8_t>> previous,
                                  MemoryCellFormat format, const std::vector<bool>& breakpoint)
{
    std::vector<MemoryRow> rows;
    const auto changedAt = [&](std::size_t k) {
        // The optionals are compared, so a byte that was read before and is not now, or the
        // reverse, counts as changed too.
        return k < previous.size() && previous[k] != bytes[k];
    };
    const auto breakpointAt = [&](std::size_t k) { return k < breakpoint.size() && breakpoint[k]; };
    for (std::size_t rowStart = 0; rowStart < bytes.size(); rowStart += kMemoryRowBytes) {
        MemoryRow row;
        row.address = (start + static_cast<std::uint32_t>(rowStart)) & 0xFFFFFFu;
        row.label = areaAddressText(static_cast<std::int32_t>(row.address));
        const std::size_t rowEnd = std::min<std::size_t>(rowStart + kMemoryRowBytes, bytes.size());
        const std::size_t step = format == MemoryCellFormat::Words ? 2 : 1;
        for (std::size_t k = rowStart; k < rowEnd; k += step) {
            // Cuts a word short at the end of the row, so an odd last byte is not read past.
            const std::size_t last = std::min(k + step, rowEnd);
            MemoryCell cell;
            cell.address = (start + static_cast<std::uint32_t>(k)) & 0xFFFFFFu;
            // The byte at the higher address first: a word reads as its value.
            for (std::size_t j = last; j-- > k;) {
                cell.text += hexByte(bytes[j]);
                cell.changed = cell.changed || changedAt(j);
                cell.breakpoint = cell.breakpoint || breakpointAt(j);
            }
            row.cells.push_back(std::move(cell));
        }
        // The characters stay in memory order, also when the cells show words.
        for (std::size_t k = rowStart; k < rowEnd; ++k)
            row.characters += characterOf(bytes[k]);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::uint32_t nextMemoryPage(std::uint32_t start)
{
    return (start + kMemoryWindowBytes) & 0xFFFFFFu;
}

std::uint32_t previousMemoryPage(std::uint32_t start)
{
    // The unsigned subtraction may wrap; the mask brings it back to 24 bits: 000080h becomes
    // FFFF80h.
    return (start - kMemoryWindowBytes) & 0xFFFFFFu;
}
