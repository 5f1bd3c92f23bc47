#pragma once

#include "text_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The source grid's data: column 0 the breakpoint mark, column 1 the address
// text, column 2 the source text; row 0 is the fixed title row, column 0 the
// fixed column. Rows and columns are numbered as the window shows them.
//
// This is plain data so that the row walks and the loaders can be tested
// without a widget; the window shows it through a Qt model that listens to
// the change notifications below.
//
// A module's source is kept as it was read, one buffer with the start of
// every line (TextLines), and the listing's addresses beside it in cells of
// six bytes that hold short texts themselves: a 100,000-line module costs
// little more than its text.
class SourceGrid
{
public:
    static constexpr int kColumnCount = 3;
    static constexpr int kInitialRowCount = 25;
    // The columns: the breakpoint mark "B", the line's code address as hex
    // text, the source text (the title row holds the module path there).
    static constexpr int kMarkColumn = 0;
    static constexpr int kAddressColumn = 1;
    static constexpr int kSourceColumn = 2;

    struct Listener
    {
        virtual ~Listener() = default;
        // The count of rows a view shows (shownRowCount) changed.
        virtual void gridShownRowsChanged(int oldCount, int newCount) = 0;
        virtual void gridCellChanged(int column, int row) = 0;
        virtual void gridSelectedRowChanged(int row) = 0;
    };

    explicit SourceGrid(int rowCount = kInitialRowCount);
    // A listener must stop listening before the grid goes.
    ~SourceGrid();
    SourceGrid(const SourceGrid&) = default;
    SourceGrid& operator=(const SourceGrid&) = default;

    int RowCount() const { return m_rowCount; }
    // The rows a view shows: the title row, the module's lines and the one
    // empty row after them (and down to a row below that holds a text),
    // not the blank rows an earlier, longer module left; the grid itself
    // never shrinks. All rows until a module's lines are put in.
    int shownRowCount() const;
    // Grows or shrinks to `count` rows (at least 1, the title row).
    void setRowCount(int count);
    void addRow() { setRowCount(RowCount() + 1); }

    // Text of a cell; empty for a cell outside the grid.
    std::string cell(int column, int row) const { return std::string(text(column, row)); }
    // The same without a copy, valid until the grid next changes.
    std::string_view text(int column, int row) const;
    // Writes a cell; a cell outside the grid is not written and gives false.
    bool setCell(int column, int row, std::string_view text);
    bool contains(int column, int row) const;
    // Writes address texts in the order `forEach` gives them, each as
    // setCell(kAddressColumn, row, text) would (a row outside the grid is
    // skipped), but tells the listener of no cell, only of rows a text below
    // the shown ones adds: for a caller that tells its view of all the cells
    // at once. `forEach(write)` calls write(row, text) for each.
    template <typename ForEach> void setAddresses(ForEach forEach)
    {
        int deepest = 0;
        forEach([this, &deepest](std::int32_t row, std::string_view text) {
            if (row < 0 || row >= m_rowCount)
                return;
            if (!m_addresses.set(row, text))
                return;
            ++m_addressVersion;
            if (row > deepest && !text.empty())
                deepest = row;
        });
        if (deepest > 0)
            showRowsDownTo(deepest + 2);
    }
    // Empties a column's cells from row 1 down.
    void clearColumn(int column);
    // Puts `lines` into the source column from row 1 down, one line per row,
    // growing the grid to hold them; the source cells of the rows below are
    // emptied.
    void setSourceLines(TextLines lines);

    // The module path, kept in the title row's source cell.
    std::string modulePath() const { return cell(kSourceColumn, 0); }
    // A row's code address: its address text read as hex (0 without one).
    std::int32_t addressOfRow(int row) const;
    // Grows with every change of the address column or the row count: what
    // was read of the addresses before a change is out of date.
    std::uint64_t addressVersion() const { return m_addressVersion; }
    bool isMarked(int row) const { return text(kMarkColumn, row) == "B"; }

    // The selected row; the fixed title row cannot be selected, so asking for
    // row 0 (or less) selects row 1, and a row past the end the last row.
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row);

    void setListener(Listener* listener) { m_listener = listener; }

private:
    // A column of short texts: up to Inline - 1 bytes sit in the cell with
    // their length in its last byte; a longer text is kept aside by row.
    template <std::size_t Inline> class ShortTextColumn
    {
    public:
        std::string_view text(int row) const;
        // False when the cell already held `text`.
        bool set(int row, std::string_view text);
        // Empties the cells from `from` on and calls `changed(row)` for each
        // that held a text.
        template <typename Changed> void clearFrom(int from, Changed changed);
        void resize(int rows);

    private:
        static constexpr char kAside = static_cast<char>(0xFF);
        // A big module's column is made whole at once (see PopulatedAllocator).
        std::vector<std::array<char, Inline>, PopulatedAllocator<std::array<char, Inline>>> m_cells;
        std::unordered_map<int, std::string> m_aside;
    };

    // The source texts: the module's lines for rows 1 on, and texts written
    // one by one (the title row's module path) aside from them.
    class SourceColumn
    {
    public:
        std::string_view text(int row) const;
        bool set(int row, std::string_view text);
        // Rows from `rows` on are dropped.
        void resize(int rows);
        void setLines(TextLines lines);

    private:
        TextLines m_lines;
        int m_lineRows = 0; // rows 1 to m_lineRows show m_lines
        std::unordered_map<int, std::string> m_written;
    };

    // The rows a view shows, beyond which the grid's rows stay hidden; -1
    // for all of them.
    void showRowsDownTo(int rows);
    void notifyShownRows(int oldCount);

    int m_rowCount = 0;
    int m_shownRows = -1;
    ShortTextColumn<2> m_marks;
    // Five-digit hex addresses fit their cells.
    ShortTextColumn<6> m_addresses;
    SourceColumn m_source;
    int m_selectedRow = 1;
    std::uint64_t m_addressVersion = 0;
    Listener* m_listener = nullptr;
};

template <std::size_t Inline>
bool SourceGrid::ShortTextColumn<Inline>::set(int row, std::string_view text)
{
    // A listing writes a hundred thousand addresses in one open: the cell is
    // compared and written in place, without a call for a few bytes.
    auto& cell = m_cells[static_cast<std::size_t>(row)];
    const char length = cell[Inline - 1];
    if (text.size() < Inline) {
        if (length == static_cast<char>(text.size()) &&
            std::equal(text.begin(), text.end(), cell.begin()))
            return false;
        if (length == kAside)
            m_aside.erase(row);
        std::copy(text.begin(), text.end(), cell.begin());
        cell[Inline - 1] = static_cast<char>(text.size());
        return true;
    }
    if (length == kAside) {
        std::string& aside = m_aside.at(row);
        if (aside == text)
            return false;
        aside.assign(text);
    } else {
        m_aside[row] = std::string(text);
        cell[Inline - 1] = kAside;
    }
    return true;
}
