/*
 * Serves a SourceGrid's text and tints to a Qt table view, and scrolls that view. The grid reports
 * its changes through the listener, the model turns grid rows into model rows one lower and emits
 * Qt's signals, and the view asks back through data and headerData. Batch and CellBatch take the
 * listener off the grid while many cells change and send one summary when the outermost ends. The
 * view class keeps a second scroll bar in step with the view's own, laid over it and shown while
 * the view is disabled.
 */
#include "source_grid_model.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QString>

#include <algorithm>
#include <utility>

// The grid is held by reference and called again in the destructor, so it must outlive the model.
SourceGridModel::SourceGridModel(SourceGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid)
{
    m_grid.setListener(this);
}

SourceGridModel::~SourceGridModel()
{
    // Without this the grid would keep a pointer to a model that no longer exists.
    m_grid.setListener(nullptr);
}

// The grid counts its title row and the model does not: 11 shown grid rows make 10 model rows. A
// valid parent gets 0 because the cells of a table have no children.
int SourceGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.shownRowCount() - 1;
}

int SourceGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : SourceGrid::kColumnCount;
}

namespace {

// A cell shows at most this many bytes of its text: laying out a line of a
// megabyte takes the view seconds at every repaint, and nobody reads past
// the first screenful. The cell itself keeps its whole text.
constexpr std::size_t kShownBytes = 4096;

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString shownText(std::string_view text)
{
    if (text.size() <= kShownBytes)
        return fromUtf8(text);
    // Cut before a UTF-8 continuation byte, never inside a character.
    std::size_t cut = kShownBytes;
    // The index is in range, as the text is longer than kShownBytes here. If a three-byte
    // character fills bytes 4095 to 4097, byte 4096 is a continuation byte, so cut goes back to
    // 4095 and the character is left out whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

// The current line's tints: light on the cells, so that the text stays
// readable, and strong on its line number, which the selection never
// covers.
const QColor kCurrentLineTint(255, 240, 160);
const QColor kCurrentLineMarkTint(240, 180, 0);
const QString kCurrentLineMeaning = QStringLiteral("current line, where the program stopped");

} // namespace

QVariant SourceGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row() + 1;
    const int column = index.column();
    // Row is at least 1 here, so an m_currentLine of 0 matches no row.
    const bool current = row == m_currentLine;
    switch (role) {
    case Qt::DisplayRole:
        return shownText(m_grid.text(column, row));
    case Qt::AccessibleTextRole: {
        const QString text = shownText(m_grid.text(column, row));
        // A screen reader says the meaning first, on the row's first cell.
        if (current && column == 0)
            return text.isEmpty() ? kCurrentLineMeaning
                                  : kCurrentLineMeaning + QStringLiteral(", ") + text;
        return text;
    }
    case Qt::AccessibleDescriptionRole:
        return current ? QVariant(kCurrentLineMeaning) : QVariant();
    case Qt::ToolTipRole: {
        // The source column never scrolls sideways: a line cut at its edge
        // is read whole in its tool tip.
        QString tip = column == SourceGrid::kSourceColumn ? shownText(m_grid.text(column, row))
                                                          : QString();
        if (current)
            tip = tip.isEmpty() ? kCurrentLineMeaning : kCurrentLineMeaning + u'\n' + tip;
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::BackgroundRole:
        return current ? QVariant(QBrush(kCurrentLineTint)) : QVariant();
    default:
        return {};
    }
}

// Column titles are read from grid row 0, while line numbers are computed from the section and
// need no text in the grid.
QVariant SourceGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        return fromUtf8(m_grid.text(section, 0));
    }
    // The rows are numbered as the source's lines.
    const int row = section + 1;
    const bool current = row == m_currentLine;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::number(row);
    case Qt::TextAlignmentRole:
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return current ? QVariant(kCurrentLineMeaning) : QVariant();
    case Qt::BackgroundRole:
        return current ? QVariant(QBrush(kCurrentLineMarkTint)) : QVariant();
    default:
        return {};
    }
}

void SourceGridModel::setCurrentLine(int row)
{
    if (row < 0)
        row = 0;
    if (row == m_currentLine)
        return;
    // The new line is stored before either row is announced, so a view that asks back at once
    // finds the old row plain and the new one tinted.
    const int previous = std::exchange(m_currentLine, row);
    rowLookChanged(previous);
    rowLookChanged(row);
}

void SourceGridModel::rowLookChanged(int row)
{
    // This also drops the 0 that stands for no current line. A line past the shown rows is not
    // announced but stays in m_currentLine, so data tints it once that row is shown.
    if (row < 1 || row > rowCount())
        return;
    // No change notice may go out between beginResetModel and endResetModel; the reset makes the
    // view read everything again anyway.
    if (m_batchDepth > 0)
        return;
    emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
    emit dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1));
}

Qt::ItemFlags SourceGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Both counts include the title row and must differ. Going from 5 to 8 adds model rows 4 to 6,
// that is oldCount - 1 to newCount - 2; going from 8 to 5 removes the same rows.
void SourceGridModel::gridShownRowsChanged(int oldCount, int newCount)
{
    if (newCount > oldCount) {
        beginInsertRows({}, oldCount - 1, newCount - 2);
        endInsertRows();
    } else {
        beginRemoveRows({}, newCount - 1, oldCount - 2);
        endRemoveRows();
    }
}

// Grid row 0 is the title row, so its change goes to the header. Changes below the shown rows are
// dropped, since the view has no such row.
void SourceGridModel::gridCellChanged(int column, int row)
{
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, column, column);
    } else if (row <= rowCount()) {
        const QModelIndex at = index(row - 1, column);
        emit dataChanged(at, at);
    }
}

void SourceGridModel::gridSelectedRowChanged(int row)
{
    emit selectedRowChanged(row);
}

// Batches may nest: only the one that raises the depth from 0 starts the reset, and only the one
// that brings it back to 0 ends it.
SourceGridModel::Batch::Batch(SourceGridModel& model) : m_model(model)
{
    if (m_model.m_batchDepth++ == 0) {
        m_model.beginResetModel();
        // The reset at the end tells the view of every change: the grid's
        // own notices, one per cell of a module's hundred thousand rows,
        // are not listened to meanwhile.
        m_model.m_grid.setListener(nullptr);
    }
}

SourceGridModel::Batch::~Batch()
{
    if (--m_model.m_batchDepth == 0) {
        // The listener is back before the reset ends, so a grid change made in answer to the reset
        // is heard. The selected row is sent last because a view drops its selection on a reset.
        m_model.m_grid.setListener(&m_model);
        m_model.endResetModel();
        emit m_model.selectedRowChanged(m_model.m_grid.selectedRow());
    }
}

// Only the outermost one acts; inside a Batch or another CellBatch it leaves the listener and the
// flag alone. The shown row count is kept to compare with at the end.
SourceGridModel::CellBatch::CellBatch(SourceGridModel& model)
    : m_model(model), m_outermost(model.m_batchDepth == 0 && !model.m_inCellBatch),
      m_shownRows(model.m_grid.shownRowCount())
{
    if (m_outermost) {
        m_model.m_inCellBatch = true;
        m_model.m_grid.setListener(nullptr);
    }
}

SourceGridModel::CellBatch::~CellBatch()
{
    if (!m_outermost)
        return;
    m_model.m_inCellBatch = false;
    m_model.m_grid.setListener(&m_model);
    // Added or removed rows are announced first, so that the cell range below covers rows the view
    // already knows.
    if (const int shown = m_model.m_grid.shownRowCount(); shown != m_shownRows)
        m_model.gridShownRowsChanged(m_shownRows, shown);
    const int lastColumn = m_model.columnCount() - 1;
    emit m_model.headerDataChanged(Qt::Horizontal, 0, lastColumn);
    if (const int rows = m_model.rowCount(); rows > 0)
        emit m_model.dataChanged(m_model.index(0, 0), m_model.index(rows - 1, lastColumn));
}

// With 30 visible rows from row 0, 100 rows in all and a room of 3, rows 3 to 26 need no
// scrolling. Row 50 gives 50 - 10 = 40 as the first row; row 98 gives 88, which is held to 70 so
// that the last page stays full.
int firstRowWithRoom(int row, int firstVisible, int visibleRows, int rowCount, int room)
{
    visibleRows = std::max(visibleRows, 1);
    // In a low view the room shrinks to what fits on both sides: 5 visible rows allow 2. With
    // more, no row could pass the test below and each call would scroll.
    room = std::clamp(room, 0, (visibleRows - 1) / 2);
    const int lastVisible = firstVisible + visibleRows - 1;
    if (row >= firstVisible + room && row <= lastVisible - room)
        return firstVisible;
    const int first = row - visibleRows / 3;
    return std::clamp(first, 0, std::max(0, rowCount - visibleRows));
}

LineNumberHeader::LineNumberHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

QSize LineNumberHeader::sizeHint() const
{
    // An empty header has no last section to measure.
    if (count() == 0)
        return QHeaderView::sizeHint();
    // The style's font must be in place before the text is measured.
    ensurePolished();
    // Every number has the width of its digits in the header's fixed-width
    // font: the last one is the widest.
    QSize hint = sectionSizeFromContents(count() - 1);
    hint.setWidth(std::max(hint.width(), sectionSizeFromContents(0).width()));
    return hint;
}

// The reading bar is a child of the view's parent, not of the view, because Qt disables the
// children of a disabled widget with it.
SourceGridView::SourceGridView(QWidget* parent)
    : QTableView(parent), m_readingBar(new QScrollBar(Qt::Vertical, parent))
{
    setVerticalHeader(new LineNumberHeader(this));
    m_readingBar->setObjectName(QStringLiteral("StringGrid1.ReadingScrollBar"));
    m_readingBar->setAccessibleName(QStringLiteral("Source scroll bar"));
    m_readingBar->setFocusPolicy(Qt::StrongFocus);
    m_readingBar->hide();
    // The view's own bar keeps its room in the layout and its value; the
    // reading bar lies over it and the two follow each other.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar* own = verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, &SourceGridView::copyRange);
    // The two connections form a ring that ends by itself: setValue emits valueChanged only when
    // the value really changes.
    connect(own, &QScrollBar::valueChanged, m_readingBar, &QScrollBar::setValue);
    connect(m_readingBar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    own->installEventFilter(this);
}

// The range goes before the value, because setValue holds the value to the range in force.
void SourceGridView::copyRange()
{
    const QScrollBar* own = verticalScrollBar();
    m_readingBar->setRange(own->minimum(), own->maximum());
    m_readingBar->setPageStep(own->pageStep());
    m_readingBar->setSingleStep(own->singleStep());
    m_readingBar->setValue(own->value());
}

void SourceGridView::placeReadingBar()
{
    const QScrollBar* own = verticalScrollBar();
    if (!parentWidget())
        return;
    // The bar is the view's sibling, so its place is given in the parent's coordinates.
    m_readingBar->setGeometry(QRect(own->mapTo(parentWidget(), QPoint(0, 0)), own->size()));
    // A new page step alone emits no rangeChanged, so the figures are copied here as well.
    copyRange();
    m_readingBar->setVisible(!isEnabled() && isVisible() && own->isVisible());
    m_readingBar->raise();
}

// Follows the view's own bar as the layout moves, resizes, shows or hides it; the event still goes
// on to the base class.
bool SourceGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == verticalScrollBar()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            placeReadingBar();
            break;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

// When the whole view moves, its own bar keeps its place inside it and gets no move event, so the
// reading bar is placed from here.
void SourceGridView::moveEvent(QMoveEvent* event)
{
    QTableView::moveEvent(event);
    placeReadingBar();
}

void SourceGridView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    placeReadingBar();
}

// Qt does not hide a sibling along with the view, so the reading bar is hidden by placing it
// again.
void SourceGridView::hideEvent(QHideEvent* event)
{
    QTableView::hideEvent(event);
    placeReadingBar();
}

void SourceGridView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        placeReadingBar();
}

// The forwarded wheel moves the reading bar, whose valueChanged moves the view's own bar and with
// it the text.
bool SourceGridView::viewportEvent(QEvent* event)
{
    // Disabled, the view drops the wheel; the reading bar takes it.
    if (event->type() == QEvent::Wheel && !isEnabled()) {
        QCoreApplication::sendEvent(m_readingBar, event);
        return true;
    }
    return QTableView::viewportEvent(event);
}

void SourceGridView::scrollToRowWithRoom(int row, int room)
{
    if (row < 0 || row >= model()->rowCount())
        return;
    const QHeaderView* rows = verticalHeader();
    // Rows are taken to have the default height: a viewport of 600 pixels and rows of 20 give 30
    // visible rows.
    const int rowHeight = std::max(1, rows->defaultSectionSize());
    const int visibleRows = std::max(1, viewport()->height() / rowHeight);
    // rowAt gives -1 where no row lies, which counts as row 0.
    const int firstVisible = std::max(0, rowAt(0));
    const int first =
        firstRowWithRoom(row, firstVisible, visibleRows, model()->rowCount(), room);
    // The bar is set to a position in pixels, which fits a view that scrolls by pixel rather than
    // by row.
    if (first != firstVisible)
        verticalScrollBar()->setValue(rows->sectionPosition(first));
}
