/*
 * Holds the grid's text cells and one selected row, and reports changes to at most one listener.
 * Each setter clamps or rejects input out of range and returns early when nothing would change.
 * The listener is called last, so it can already read the new state back.
 */
#include "source_grid.h"

#include "hex_text.h"

#include <algorithm>
#include <cassert>

namespace {
// cell() returns a reference, so its out-of-range result needs an object that outlives the call.
const std::string kEmpty;
}

SourceGrid::SourceGrid(int rowCount) : m_rows(static_cast<std::size_t>(std::max(rowCount, 1))) {}

SourceGrid::~SourceGrid()
{
    assert(m_listener == nullptr && "the grid's listener outlived it");
}

void SourceGrid::setRowCount(int count)
{
    count = std::max(count, 1);
    const int oldCount = RowCount();
    if (count == oldCount)
        return;
    m_rows.resize(static_cast<std::size_t>(count));
    // Shrinking from 25 rows to 10 with row 20 selected moves the selection to row 9.
    if (m_selectedRow >= count)
        m_selectedRow = std::max(1, count - 1);
    if (m_listener)
        m_listener->gridRowCountChanged(oldCount, count);
}

bool SourceGrid::contains(int column, int row) const
{
    return column >= 0 && column < kColumnCount && row >= 0 && row < RowCount();
}

const std::string& SourceGrid::cell(int column, int row) const
{
    if (!contains(column, row))
        return kEmpty;
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool SourceGrid::setCell(int column, int row, std::string text)
{
    if (!contains(column, row))
        return false;
    std::string& target = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // True means the cell exists, not that its text changed.
    if (target == text)
        return true;
    target = std::move(text);
    if (m_listener)
        m_listener->gridCellChanged(column, row);
    return true;
}

void SourceGrid::selectRow(int row)
{
    // With only the title row, RowCount() - 1 is 0; the inner max keeps the upper bound from
    // falling below 1, which std::clamp requires.
    row = std::clamp(row, 1, std::max(1, RowCount() - 1));
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    if (m_listener)
        m_listener->gridSelectedRowChanged(row);
}

std::int32_t SourceGrid::addressOfRow(int row) const
{
    // cell() does the range check, so a row outside the grid is converted as empty text.
    return HexToInt(cell(kAddressColumn, row));
}
