#pragma once

#include "source_grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

class QScrollBar;

// Shows a SourceGrid in a QTableView. The grid's fixed title row is the
// view's horizontal header, which stays in place while the rows scroll; the
// vertical header numbers the source lines. Model row r is grid row r + 1,
// model column c grid column c (the breakpoint marks, the addresses, the
// source). The view shows the rows of SourceGrid::shownRowCount.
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
    // line number, and a word for screen readers); the marks column keeps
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

    // For handlers that change many cells: the view is told once, at the
    // end, that every cell may have changed (and of the rows a text below
    // the shown ones added), which costs it far less than the reset a Batch
    // ends with. Inside a Batch it adds nothing.
    class CellBatch
    {
    public:
        explicit CellBatch(SourceGridModel& model);
        ~CellBatch();
        CellBatch(const CellBatch&) = delete;
        CellBatch& operator=(const CellBatch&) = delete;

    private:
        SourceGridModel& m_model;
        bool m_outermost;
        int m_shownRows;
    };

signals:
    // The grid's selected row changed (a grid row number).
    void selectedRowChanged(int row);

private:
    void gridShownRowsChanged(int oldCount, int newCount) override;
    void gridCellChanged(int column, int row) override;
    void gridSelectedRowChanged(int row) override;
    void rowLookChanged(int row);

    SourceGrid& m_grid;
    int m_currentLine = 0;
    int m_batchDepth = 0;
    bool m_inCellBatch = false;
};

// The source grid's line numbers. Its width is that of the last line's
// number, the widest: Qt's own header measures a hundred sections at each
// end for it whenever the grid is laid out, some tenths of a millisecond
// after each open of a big module.
class LineNumberHeader final : public QHeaderView
{
    Q_OBJECT
public:
    explicit LineNumberHeader(QWidget* parent);
    QSize sizeHint() const override;
};

// The source grid's view. While it is disabled (before the link is open)
// it takes no clicks, no selection and no focus, but its text can still be
// read all through: a scroll bar of its own lies over the view's disabled
// one and takes the mouse, the wheel and, once clicked or tabbed to, the
// keys (arrows, Page Up/Down, Home/End); the wheel over the text scrolls
// too. Enabled, the view scrolls as any view does.
class SourceGridView final : public QTableView
{
    Q_OBJECT
public:
    explicit SourceGridView(QWidget* parent);

    // The scroll bar that works while the view is disabled.
    QScrollBar* readingScrollBar() const { return m_readingBar; }

    // Scrolls so that model row `row` stands with `room` rows above and
    // below it where the view has space for them; a row that already has
    // that room stays where it is.
    void scrollToRowWithRoom(int row, int room = 3);

protected:
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeReadingBar();
    void copyRange();

    QScrollBar* m_readingBar;
};

// The first row to show so that `row` has `room` rows above and below it in
// a view of `visibleRows` rows that shows `firstVisible` first: unchanged
// when it has that room already, else `row` a third of the way down. Never
// below 0 or past the last first row of `rowCount` rows.
int firstRowWithRoom(int row, int firstVisible, int visibleRows, int rowCount, int room);
