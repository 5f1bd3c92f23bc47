#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The source grid's data: column 0 the breakpoint mark, column 1 the address
// text, column 2 the source text; row 0 is the fixed title row, column 0 the
// fixed column. Rows and columns are numbered as the window shows them.
//
// This is plain data so that the row walks and the loaders can be tested
// without a widget; the window shows it through a Qt model that listens to
// the change notifications below.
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
        virtual void gridRowCountChanged(int oldCount, int newCount) = 0;
        virtual void gridCellChanged(int column, int row) = 0;
        virtual void gridSelectedRowChanged(int row) = 0;
    };

    explicit SourceGrid(int rowCount = kInitialRowCount);
    // A listener must stop listening before the grid goes.
    ~SourceGrid();
    SourceGrid(const SourceGrid&) = default;
    SourceGrid& operator=(const SourceGrid&) = default;

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // Grows or shrinks to `count` rows (at least 1, the title row).
    void setRowCount(int count);
    void addRow() { setRowCount(RowCount() + 1); }

    // Text of a cell; empty for a cell outside the grid.
    const std::string& cell(int column, int row) const;
    // Writes a cell; a cell outside the grid is not written and gives false.
    bool setCell(int column, int row, std::string text);
    bool contains(int column, int row) const;

    // The module path, kept in the title row's source cell.
    const std::string& modulePath() const { return cell(kSourceColumn, 0); }
    // A row's code address: its address text read as hex (0 without one).
    std::int32_t addressOfRow(int row) const;
    bool isMarked(int row) const { return cell(kMarkColumn, row) == "B"; }

    // The selected row; the fixed title row cannot be selected, so asking for
    // row 0 (or less) selects row 1, and a row past the end the last row.
    int selectedRow() const { return m_selectedRow; }
    void selectRow(int row);

    void setListener(Listener* listener) { m_listener = listener; }

private:
    using Row = std::array<std::string, kColumnCount>;
    std::vector<Row> m_rows;
    int m_selectedRow = 1;
    Listener* m_listener = nullptr;
};
