#pragma once

// The machine code of the module's image: one row per instruction with its
// address, bytes and text, the source lines as headings, the current
// instruction marked as the source grid marks its current line, breakpoints
// marked "B" as there. A double click on an instruction asks for its
// breakpoint to be set or cleared; the view itself keeps no table.

#include "c166_disassembly.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class DisassemblyModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { kMarkColumn, kAddressColumn, kBytesColumn, kInstructionColumn, kColumnCount };

    explicit DisassemblyModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setRows(std::vector<c166::DisassemblyRow> rows);
    const c166::DisassemblyRow& row(int r) const { return m_rows[static_cast<std::size_t>(r)]; }
    // The row of the instruction (or bytes that are none) holding `address`, or -1.
    int rowOfAddress(std::uint32_t address) const;
    // The first row at `address`: its first heading, else its instruction; -1.
    int firstRowAt(std::uint32_t address) const;

    void setCurrentAddress(std::optional<std::uint32_t> address);
    int currentRow() const { return m_currentRow; }
    void setBreakpoints(std::set<std::uint32_t> addresses);

private:
    void rowLookChanged(int row);

    std::vector<c166::DisassemblyRow> m_rows;
    std::map<std::uint32_t, int> m_instructionRows; // by start address
    std::set<std::uint32_t> m_breakpoints;
    int m_currentRow = -1;
};

class DisassemblyView final : public QTableView
{
    Q_OBJECT
public:
    explicit DisassemblyView(QWidget* parent = nullptr);

    // The module: its image (from the .hex that is downloaded) and its
    // source lines with their addresses. The marks are kept.
    void setProgram(const ProgramImage& image, std::vector<c166::SourceLineAddress> sourceLines);
    // The instruction where the program stopped, marked and scrolled to;
    // nothing clears the mark.
    void setCurrentAddress(std::optional<std::uint32_t> address);
    // Scrolls to the rows of `address` (to follow the source grid).
    void scrollToAddress(std::uint32_t address);
    // The addresses with a breakpoint, each marked "B".
    void setBreakpoints(std::set<std::uint32_t> addresses);

    DisassemblyModel& disassembly() { return m_model; }

    // Wide enough for every instruction's text whole, and ten rows high at
    // least.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static constexpr int kMinimumRows = 10;

protected:
    // The current instruction stays in view when the panel changes size
    // (the window restored from maximised, a panel beside it closed).
    void resizeEvent(QResizeEvent* event) override;

signals:
    // A double click on an instruction: set or clear its breakpoint.
    void toggleBreakpointRequested(std::uint32_t address);

private:
    void rowDoubleClicked(const QModelIndex& index);
    void applySpans();
    void scrollToRowWithRoom(int row);
    void fitColumns();
    int rowsHeight(int rows) const;

    DisassemblyModel m_model;
};
