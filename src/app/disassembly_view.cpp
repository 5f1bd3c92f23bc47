/*
 * Shows a program's disassembly as a table in which source lines, instructions and stretches
 * without code each take rows. The view owns the model and passes it the rows built from a program
 * image. The model finds rows by address, through a map from instruction starts to row numbers
 * that is rebuilt with the rows. The stop position and the breakpoints come in from outside as
 * addresses, and only the rows whose look changes are repainted. In the other direction, a double
 * click on an instruction goes out as a signal; the marks change only when a new breakpoint set is
 * handed in.
 */
#include "disassembly_view.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QString>

#include <algorithm>
#include <utility>

namespace {

// The source grid's tints for its current line.
const QColor kCurrentTint(255, 240, 160);
const QColor kCurrentMarkTint(240, 180, 0);
const QString kCurrentMeaning =
    QStringLiteral("current instruction, where the program stopped");
const QColor kHeadingTint(235, 235, 235);

QString addressText(std::uint32_t address)
{
    // Five is the least number of digits, padded with zeros: 0xE01E gives "0E01E". A larger
    // address keeps all its digits.
    return QStringLiteral("%1").arg(address, 5, 16, QLatin1Char('0')).toUpper();
}

QString bytesText(const c166::DisassemblyRow& row)
{
    QString text;
    // The row's address span says how many bytes belong to the instruction, and the limit of four
    // bounds the index into its bytes. A row from 0x100 to 0x102 shows two bytes as four hex
    // digits.
    for (std::uint32_t i = 0; i < row.end - row.address && i < 4; ++i)
        text += QStringLiteral("%1").arg(row.instruction.bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

DisassemblyModel::DisassemblyModel(QObject* parent) : QAbstractTableModel(parent) {}

int DisassemblyModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so Qt's question about a valid parent is answered with
    // zero.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DisassemblyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant DisassemblyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const c166::DisassemblyRow& r = row(index.row());
    const int column = index.column();
    const bool current = index.row() == m_currentRow;
    using Kind = c166::DisassemblyRow::Kind;
    // Display and accessible text share this. Source and no-code rows return inside the first
    // switch, so the second one deals with instructions alone.
    const auto text = [&]() -> QString {
        switch (r.kind) {
        case Kind::Source:
            // A heading spans the columns after the marks.
            return column == kAddressColumn
                       ? QString::number(r.lineNumber) + QStringLiteral(": ") + fromUtf8(r.text)
                       : QString();
        case Kind::NoCode:
            if (column == kAddressColumn)
                return addressText(r.address);
            return column == kInstructionColumn ? fromUtf8(r.text) : QString();
        case Kind::Instruction:
            break;
        }
        switch (column) {
        // The mark needs an exact match with the instruction's start; a breakpoint address inside
        // an instruction shows nothing.
        case kMarkColumn:
            return m_breakpoints.count(r.address) != 0 ? QStringLiteral("B") : QString();
        case kAddressColumn:
            return addressText(r.address);
        case kBytesColumn:
            return bytesText(r);
        default:
            return fromUtf8(r.text);
        }
    };
    switch (role) {
    case Qt::DisplayRole:
        return text();
    case Qt::AccessibleTextRole:
        // The mark cell tells of the current row by its colour alone, so the accessible text says
        // it in words, followed by the breakpoint's "B" if there is one.
        if (current && column == kMarkColumn)
            return text().isEmpty() ? kCurrentMeaning : kCurrentMeaning + QStringLiteral(", ") + text();
        return text();
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
        return current ? QVariant(kCurrentMeaning) : QVariant();
    case Qt::BackgroundRole:
        if (current)
            return QBrush(column == kMarkColumn ? kCurrentMarkTint : kCurrentTint);
        return r.kind == Kind::Source ? QVariant(QBrush(kHeadingTint)) : QVariant();
    case Qt::FontRole:
        if (r.kind == Kind::Source) {
            QFont font;
            font.setBold(true);
            return font;
        }
        // The column widths are measured in this same fixed-width font, so a change here needs the
        // same change in fitColumns.
        return column == kMarkColumn ? QVariant()
                                     : QVariant(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    default:
        return {};
    }
}

QVariant DisassemblyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    switch (section) {
    case kMarkColumn:
        return QString();
    case kAddressColumn:
        return QStringLiteral("Address");
    case kBytesColumn:
        return QStringLiteral("Bytes");
    default:
        return QStringLiteral("Instruction");
    }
}

Qt::ItemFlags DisassemblyModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Replaces all rows and forgets the current one, since its row number means nothing in the new
// rows; the current address has to be set again afterwards. The breakpoint set stays and marks the
// new rows that start at its addresses.
void DisassemblyModel::setRows(std::vector<c166::DisassemblyRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_instructionRows.clear();
    // Only instructions enter the map, as a heading may share its address with the instruction
    // below it. If two instruction rows had the same address, the first would be kept.
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].kind == c166::DisassemblyRow::Kind::Instruction)
            m_instructionRows.emplace(m_rows[r].address, static_cast<int>(r));
    m_currentRow = -1;
    endResetModel();
}

// Finds the instruction that covers the address, not just one that starts there, or gives -1. With
// an instruction from 0x100 to 0x104, address 0x102 finds the first start above it, steps back to
// 0x100 and matches because 0x102 is below 0x104. Address 0x104 does not match that row, as the
// end is exclusive.
int DisassemblyModel::rowOfAddress(std::uint32_t address) const
{
    auto at = m_instructionRows.upper_bound(address);
    if (at == m_instructionRows.begin())
        return -1;
    --at;
    return address < row(at->second).end ? at->second : -1;
}

// Gives the topmost row to show for an address, so that the source headings directly above an
// instruction come into view with it.
int DisassemblyModel::firstRowAt(std::uint32_t address) const
{
    int r = rowOfAddress(address);
    if (r < 0 || row(r).address != address) {
        // No instruction starts there: the first heading or gap of the address.
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].kind != c166::DisassemblyRow::Kind::Instruction &&
                m_rows[i].address == address)
                return static_cast<int>(i);
        // Neither a heading nor a gap has this address, so the instruction covering it is
        // returned, or -1 when there is none.
        return r;
    }
    while (r > 0 && row(r - 1).kind == c166::DisassemblyRow::Kind::Source &&
           row(r - 1).address == address)
        --r;
    return r;
}

void DisassemblyModel::setCurrentAddress(std::optional<std::uint32_t> address)
{
    const int r = address ? rowOfAddress(*address) : -1;
    if (r == m_currentRow)
        return;
    // The new row is stored before either signal goes out, because views read the colours back
    // through data(). Either row may be -1, which rowLookChanged ignores.
    const int previous = std::exchange(m_currentRow, r);
    rowLookChanged(previous);
    rowLookChanged(r);
}

void DisassemblyModel::setBreakpoints(std::set<std::uint32_t> addresses)
{
    // Only addresses in one set but not the other need a repaint: going from {0x100, 0x104} to
    // {0x104, 0x108} leaves 0x100 and 0x108. This has to be worked out before the old set is
    // overwritten.
    std::set<std::uint32_t> changed;
    std::set_symmetric_difference(addresses.begin(), addresses.end(), m_breakpoints.begin(),
                                  m_breakpoints.end(), std::inserter(changed, changed.end()));
    m_breakpoints = std::move(addresses);
    for (const std::uint32_t address : changed)
        if (const auto at = m_instructionRows.find(address); at != m_instructionRows.end())
            rowLookChanged(at->second);
}

void DisassemblyModel::rowLookChanged(int r)
{
    if (r < 0 || r >= rowCount())
        return;
    emit dataChanged(index(r, 0), index(r, kColumnCount - 1));
}

DisassemblyView::DisassemblyView(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("DisassemblyView"));
    setAccessibleDescription(QStringLiteral("DisassemblyView"));
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(DisassemblyModel::kMarkColumn, fontMetrics().horizontalAdvance(QStringLiteral("BB")) + 8);
    // Gives the columns usable widths before a program is set.
    fitColumns();
    connect(this, &QAbstractItemView::doubleClicked, this, &DisassemblyView::rowDoubleClicked);
}

void DisassemblyView::setProgram(const ProgramImage& image,
                                 std::vector<c166::SourceLineAddress> sourceLines)
{
    // The rows come first: both the spans and the instruction column's width are read from the
    // model.
    m_model.setRows(c166::disassemblyRows(image, sourceLines));
    applySpans();
    fitColumns();
}

// The address and bytes columns fit their widest texts, the instruction
// column the longest instruction of the module.
void DisassemblyView::fitColumns()
{
    // The rows' texts are in the fixed-width font.
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int padding = 2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 6;
    setColumnWidth(DisassemblyModel::kAddressColumn,
                   metrics.horizontalAdvance(QStringLiteral("00000")) + padding);
    setColumnWidth(DisassemblyModel::kBytesColumn,
                   metrics.horizontalAdvance(QStringLiteral("00000000")) + padding);
    // A typical long one, for a module not yet shown.
    int instruction = metrics.horizontalAdvance(QStringLiteral("JMPR cc_NE,0E01Eh"));
    // Headings are left out because they span several columns; a long source line would otherwise
    // widen the instruction column.
    for (int r = 0; r < m_model.rowCount(); ++r)
        if (m_model.row(r).kind != c166::DisassemblyRow::Kind::Source)
            instruction =
                std::max(instruction, metrics.horizontalAdvance(fromUtf8(m_model.row(r).text)));
    setColumnWidth(DisassemblyModel::kInstructionColumn, instruction + padding);
    // The minimum size is summed from the column widths, so the layout must be told to ask for it
    // again.
    updateGeometry();
}

int DisassemblyView::rowsHeight(int rows) const
{
    return horizontalHeader()->sizeHint().height() +
           rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
}

QSize DisassemblyView::sizeHint() const
{
    return {minimumSizeHint().width(), rowsHeight(2 * kMinimumRows)};
}

QSize DisassemblyView::minimumSizeHint() const
{
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < DisassemblyModel::kColumnCount; ++column)
        width += columnWidth(column);
    // Room for the horizontal scroll bar is added so that it does not take the place of one of the
    // minimum rows when it appears.
    return {width, rowsHeight(kMinimumRows) + horizontalScrollBar()->sizeHint().height()};
}

void DisassemblyView::applySpans()
{
    // Spans belong to row numbers, so those of the previous program would otherwise join cells of
    // unrelated rows.
    clearSpans();
    for (int r = 0; r < m_model.rowCount(); ++r)
        if (m_model.row(r).kind == c166::DisassemblyRow::Kind::Source)
            setSpan(r, DisassemblyModel::kAddressColumn, 1,
                    DisassemblyModel::kColumnCount - DisassemblyModel::kAddressColumn);
}

void DisassemblyView::setCurrentAddress(std::optional<std::uint32_t> address)
{
    // An address that no instruction covers clears the mark and leaves the scroll position alone.
    // An unchanged address still scrolls its row back into view.
    m_model.setCurrentAddress(address);
    if (m_model.currentRow() >= 0)
        scrollToRowWithRoom(m_model.currentRow());
}

void DisassemblyView::scrollToAddress(std::uint32_t address)
{
    if (const int r = m_model.firstRowAt(address); r >= 0)
        scrollToRowWithRoom(r);
}

void DisassemblyView::setBreakpoints(std::set<std::uint32_t> addresses)
{
    m_model.setBreakpoints(std::move(addresses));
}

void DisassemblyView::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the scroll works with the new size. A smaller view could
    // otherwise hide the current row; the effect is that a resize also brings back a current row
    // that was scrolled out of sight.
    QTableView::resizeEvent(event);
    if (m_model.currentRow() >= 0)
        scrollToRowWithRoom(m_model.currentRow());
}

void DisassemblyView::scrollToRowWithRoom(int r)
{
    // Scrolls no further than needed, so a row already in full view does not move.
    scrollTo(m_model.index(r, DisassemblyModel::kAddressColumn), QAbstractItemView::EnsureVisible);
}

void DisassemblyView::rowDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const c166::DisassemblyRow& r = m_model.row(index.row());
    // Headings, gaps and rows without a valid instruction give no address on which a breakpoint
    // could be requested.
    if (r.kind != c166::DisassemblyRow::Kind::Instruction || !r.instruction.valid())
        return;
    emit toggleBreakpointRequested(r.address);
}
