#pragma once

#include "source_grid.h"

#include <QAbstractTableModel>

// Shows a SourceGrid in a QTableView. The grid's fixed title row is the
// view's horizontal header and its fixed column 0 (the breakpoint marks) the
// vertical header, so both stay in place while the rows scroll, as fixed
// cells do. Model row r is grid row r + 1, model column c grid column c + 1.
//
// Handlers that change many cells wrap the work in a Batch: the view is then
// told once, at the end, instead of once per cell.
class SourceGridModel final : public QAbstractTableModel, private SourceGrid::Listener
{
    Q_OBJECT
public:
    explicit SourceGridModel(SourceGrid& grid, QObject* parent = nullptr);
    ~SourceGridModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    SourceGrid& grid() { return m_grid; }

    // The current line: the grid row where the program stopped, 0 for none.
    // It is marked apart from the selection (a tint of the row and of its
    // fixed cell, and a word for screen readers); the marks column keeps
    // its texts.
    void setCurrentLine(int row);
    int currentLine() const { return m_currentLine; }

    class Batch
    {
    public:
        explicit Batch(SourceGridModel& model);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SourceGridModel& m_model;
    };

signals:
    // The grid's selected row changed (a grid row number).
    void selectedRowChanged(int row);

private:
    void gridRowCountChanged(int oldCount, int newCount) override;
    void gridCellChanged(int column, int row) override;
    void gridSelectedRowChanged(int row) override;
    void rowLookChanged(int row);

    SourceGrid& m_grid;
    int m_currentLine = 0;
    int m_batchDepth = 0;
};
