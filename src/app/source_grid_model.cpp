#include "source_grid_model.h"

#include <QBrush>
#include <QColor>
#include <QString>

#include <utility>

SourceGridModel::SourceGridModel(SourceGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid)
{
    m_grid.setListener(this);
}

SourceGridModel::~SourceGridModel()
{
    m_grid.setListener(nullptr);
}

int SourceGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.RowCount() - 1;
}

int SourceGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : SourceGrid::kColumnCount - 1;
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
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

// The current line's tints: light on the cells, so that the text stays
// readable, and strong on its fixed cell, which the selection never covers.
const QColor kCurrentLineTint(255, 240, 160);
const QColor kCurrentLineMarkTint(240, 180, 0);
const QString kCurrentLineMeaning = QStringLiteral("current line, where the program stopped");

} // namespace

QVariant SourceGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row() + 1;
    const bool current = row == m_currentLine;
    switch (role) {
    case Qt::DisplayRole:
        return shownText(m_grid.text(index.column() + 1, row));
    case Qt::AccessibleTextRole: {
        const QString text = shownText(m_grid.text(index.column() + 1, row));
        // A screen reader says the meaning first, on the row's first cell.
        if (current && index.column() == 0)
            return text.isEmpty() ? kCurrentLineMeaning
                                  : kCurrentLineMeaning + QStringLiteral(", ") + text;
        return text;
    }
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
        return current ? QVariant(kCurrentLineMeaning) : QVariant();
    case Qt::BackgroundRole:
        return current ? QVariant(QBrush(kCurrentLineTint)) : QVariant();
    default:
        return {};
    }
}

QVariant SourceGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        return fromUtf8(m_grid.text(section + 1, 0));
    }
    const int row = section + 1;
    const bool current = row == m_currentLine;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return fromUtf8(m_grid.text(0, row));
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
    const int previous = std::exchange(m_currentLine, row);
    rowLookChanged(previous);
    rowLookChanged(row);
}

void SourceGridModel::rowLookChanged(int row)
{
    if (row < 1 || row >= m_grid.RowCount())
        return;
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

void SourceGridModel::gridRowCountChanged(int oldCount, int newCount)
{
    if (newCount > oldCount) {
        beginInsertRows({}, oldCount - 1, newCount - 2);
        endInsertRows();
    } else {
        beginRemoveRows({}, newCount - 1, oldCount - 2);
        endRemoveRows();
    }
}

void SourceGridModel::gridCellChanged(int column, int row)
{
    if (row == 0 && column > 0) {
        emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    } else if (column == 0 && row > 0) {
        emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
    } else if (row > 0) {
        const QModelIndex at = index(row - 1, column - 1);
        emit dataChanged(at, at);
    }
}

void SourceGridModel::gridSelectedRowChanged(int row)
{
    emit selectedRowChanged(row);
}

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
        m_model.m_grid.setListener(&m_model);
        m_model.endResetModel();
        emit m_model.selectedRowChanged(m_model.m_grid.selectedRow());
    }
}
