#include "source_grid.h"

#include "hex_text.h"

#include <algorithm>
#include <cassert>

namespace {

// Drops the entries of rows from `rows` on.
void eraseRowsFrom(std::unordered_map<int, std::string>& texts, int rows)
{
    std::erase_if(texts, [rows](const auto& entry) { return entry.first >= rows; });
}

} // namespace

template <std::size_t Inline>
std::string_view SourceGrid::ShortTextColumn<Inline>::text(int row) const
{
    const auto& cell = m_cells[static_cast<std::size_t>(row)];
    const char length = cell[Inline - 1];
    if (length == kAside)
        return m_aside.at(row);
    return std::string_view(cell.data(), static_cast<unsigned char>(length));
}

template <std::size_t Inline>
template <typename Changed>
void SourceGrid::ShortTextColumn<Inline>::clearFrom(int from, Changed changed)
{
    // Cell by cell without going through set(): only the length byte says
    // whether a cell holds a text, and a column of a big module has a
    // hundred thousand of them.
    for (std::size_t row = static_cast<std::size_t>(std::max(from, 0)); row < m_cells.size();
         ++row) {
        char& length = m_cells[row][Inline - 1];
        if (length == 0)
            continue;
        length = 0;
        changed(static_cast<int>(row));
    }
    eraseRowsFrom(m_aside, from);
}

template <std::size_t Inline> void SourceGrid::ShortTextColumn<Inline>::resize(int rows)
{
    eraseRowsFrom(m_aside, rows);
    // Grown by an eighth at least, not doubled: a module's rows come in one
    // step, with room for the one row an open adds after them, which would
    // otherwise copy the whole column to fresh memory.
    const auto wanted = static_cast<std::size_t>(rows);
    if (wanted > m_cells.capacity())
        m_cells.reserve(std::max(wanted + 1, m_cells.capacity() + m_cells.capacity() / 8));
    m_cells.resize(wanted);
}

std::string_view SourceGrid::SourceColumn::text(int row) const
{
    if (!m_written.empty())
        if (const auto written = m_written.find(row); written != m_written.end())
            return written->second;
    if (row >= 1 && row <= m_lineRows)
        return m_lines.line(static_cast<std::size_t>(row - 1));
    return {};
}

bool SourceGrid::SourceColumn::set(int row, std::string_view text)
{
    if (this->text(row) == text)
        return false;
    const bool lineRow = row >= 1 && row <= m_lineRows;
    if (lineRow && m_lines.line(static_cast<std::size_t>(row - 1)) == text)
        m_written.erase(row);
    else if (!lineRow && text.empty())
        m_written.erase(row);
    else
        m_written[row] = std::string(text);
    return true;
}

void SourceGrid::SourceColumn::resize(int rows)
{
    eraseRowsFrom(m_written, rows);
    m_lineRows = std::min(m_lineRows, rows - 1);
}

void SourceGrid::SourceColumn::setLines(TextLines lines)
{
    m_lines = std::move(lines);
    m_lineRows = static_cast<int>(m_lines.size());
    eraseRowsFrom(m_written, 1);
}

SourceGrid::SourceGrid(int rowCount)
{
    m_rowCount = std::max(rowCount, 1);
    m_marks.resize(m_rowCount);
    m_addresses.resize(m_rowCount);
    m_source.resize(m_rowCount);
}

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
    const int oldShown = shownRowCount();
    m_marks.resize(count);
    m_addresses.resize(count);
    m_source.resize(count);
    m_rowCount = count;
    ++m_addressVersion;
    if (m_selectedRow >= count)
        m_selectedRow = std::max(1, count - 1);
    notifyShownRows(oldShown);
}

int SourceGrid::shownRowCount() const
{
    return m_shownRows < 0 ? m_rowCount : std::min(m_shownRows, m_rowCount);
}

void SourceGrid::showRowsDownTo(int rows)
{
    if (m_shownRows < 0 || rows <= m_shownRows)
        return;
    const int oldShown = shownRowCount();
    m_shownRows = rows;
    notifyShownRows(oldShown);
}

void SourceGrid::notifyShownRows(int oldCount)
{
    if (m_listener && shownRowCount() != oldCount)
        m_listener->gridShownRowsChanged(oldCount, shownRowCount());
}

bool SourceGrid::contains(int column, int row) const
{
    return column >= 0 && column < kColumnCount && row >= 0 && row < RowCount();
}

std::string_view SourceGrid::text(int column, int row) const
{
    if (!contains(column, row))
        return {};
    switch (column) {
    case kMarkColumn:
        return m_marks.text(row);
    case kAddressColumn:
        return m_addresses.text(row);
    default:
        return m_source.text(row);
    }
}

bool SourceGrid::setCell(int column, int row, std::string_view text)
{
    if (!contains(column, row))
        return false;
    bool changed = false;
    switch (column) {
    case kMarkColumn:
        changed = m_marks.set(row, text);
        break;
    case kAddressColumn:
        changed = m_addresses.set(row, text);
        m_addressVersion += changed ? 1 : 0;
        break;
    default:
        changed = m_source.set(row, text);
        break;
    }
    // A text below the module's lines is shown with the empty row after it.
    if (changed && row > 0 && !text.empty())
        showRowsDownTo(row + 2);
    if (changed && m_listener)
        m_listener->gridCellChanged(column, row);
    return true;
}

void SourceGrid::clearColumn(int column)
{
    if (!contains(column, 0))
        return;
    const auto changed = [this, column](int row) {
        if (m_listener)
            m_listener->gridCellChanged(column, row);
    };
    switch (column) {
    case kMarkColumn:
        m_marks.clearFrom(1, changed);
        break;
    case kAddressColumn:
        m_addresses.clearFrom(1, changed);
        ++m_addressVersion;
        break;
    default:
        for (int row = 1; row < RowCount(); ++row)
            setCell(column, row, {});
        break;
    }
}

void SourceGrid::setSourceLines(TextLines lines)
{
    const int rows = static_cast<int>(lines.size()) + 1;
    if (RowCount() < rows)
        setRowCount(rows);
    const int oldShown = shownRowCount();
    // The lines and the empty row after them; that row is added by the open.
    m_shownRows = rows + 1;
    notifyShownRows(oldShown);
    m_source.setLines(std::move(lines));
    if (m_listener)
        for (int row = 1; row < RowCount(); ++row)
            m_listener->gridCellChanged(kSourceColumn, row);
}

void SourceGrid::selectRow(int row)
{
    row = std::clamp(row, 1, std::max(1, RowCount() - 1));
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    if (m_listener)
        m_listener->gridSelectedRowChanged(row);
}

std::int32_t SourceGrid::addressOfRow(int row) const
{
    return HexToInt(text(kAddressColumn, row));
}
