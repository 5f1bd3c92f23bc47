/*
 * Lists the session's breakpoints in a table and turns clicks on it into requests to the session.
 * Each draw copies the snapshot's list into m_listed in the order of the table's rows, so a later
 * click finds its address or line by row number. The handlers only ask the session; m_listed
 * itself is replaced in draw alone. Names and source text come from the module last given to
 * moduleChanged and stay empty before that.
 */
#include "breakpoints_panel.h"

#include "session_engine.h"
#include "source_grid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QVBoxLayout>

BreakpointsPanel::BreakpointsPanel(SessionEngine& session, QWidget* parent)
    : DataPanel("Breakpoints", "BreakpointsPanel", parent), m_session(session)
{
    QVBoxLayout& layout = panelBody(*this);
    m_table = rowTable(widget(), "BreakpointsView", "Your breakpoints",
                       {QStringLiteral("On"), QStringLiteral("Line"), QStringLiteral("Address"),
                        QStringLiteral("Name"), QStringLiteral("Source")});
    layout.addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    m_delete =
        panelButton(widget(), "Delete", "DeleteBreakpointButton", "Delete the selected breakpoint");
    m_deleteAll =
        panelButton(widget(), "Delete all", "DeleteAllBreakpointsButton", "Delete all breakpoints");
    buttons->addWidget(m_delete);
    buttons->addWidget(m_deleteAll);
    buttons->addStretch(1);
    layout.addLayout(buttons);

    // itemChanged fires for the texts and check states that draw writes as well as for a person's
    // click. m_drawing tells the two apart; without it each redraw would send switch requests back
    // to the session.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_drawing && item->column() == kOn)
            switched(item->row(), item->checkState() == Qt::Checked);
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < static_cast<int>(m_listed.size()) && lineChosen &&
            m_listed[static_cast<std::size_t>(row)].row > 0)
            lineChosen(m_listed[static_cast<std::size_t>(row)].row);
    });
    connect(m_delete, &QPushButton::clicked, this, &BreakpointsPanel::deleteSelected);
    connect(m_deleteAll, &QPushButton::clicked, this, [this] { m_session.removeAllBreakpoints(); });
}

void BreakpointsPanel::moduleChanged(const ModuleData& module)
{
    // Only the pointer is kept, so the module has to stay alive until the next one is handed over.
    // The table keeps its old texts until the next draw.
    m_module = &module;
}

void BreakpointsPanel::switched(int row, bool on)
{
    if (row < 0 || row >= static_cast<int>(m_listed.size()))
        return;
    m_session.switchBreakpoint(m_listed[static_cast<std::size_t>(row)].address, on);
}

void BreakpointsPanel::deleteSelected()
{
    // currentRow() is -1 while no cell is current, for instance in an empty table.
    const int row = m_table->currentRow();
    if (row < 0 || row >= static_cast<int>(m_listed.size()))
        return;
    m_session.removeBreakpoint(m_listed[static_cast<std::size_t>(row)].address);
}

// The code symbol at or below `address`: "loop", "Delay+4".
QString BreakpointsPanel::nameOf(std::int32_t address) const
{
    if (!m_module)
        return {};
    const std::optional<AddressName> name =
        nameOfAddress(m_module->symbols, static_cast<std::uint32_t>(address), NameScope::Code);
    return name ? QString::fromStdString(name->text()) : QString();
}

void BreakpointsPanel::draw(const SessionSnapshot& snapshot)
{
    // Set back when draw returns by any path, so clicks count again from then on.
    const QScopedValueRollback drawing(m_drawing, true);
    m_listed = snapshot.listed;
    const bool canChange = snapshot.canToggleBreakpoints;
    const int rows = static_cast<int>(m_listed.size());
    if (m_table->rowCount() != rows)
        m_table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const SessionSnapshot::Listed& listed = m_listed[static_cast<std::size_t>(row)];
        QString source;
        // Row 0 of the grid is its title row, so a listed row of 0 means that no source line is
        // known: line and source stay blank, and a double click does nothing.
        if (m_module && m_module->grid && listed.row > 0) {
            const std::string_view text =
                m_module->grid->text(SourceGrid::kSourceColumn, listed.row);
            source = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
        }
        const QString texts[kColumnCount] = {
            listed.on ? QStringLiteral("on") : QStringLiteral("off"),
            listed.row > 0 ? QString::number(listed.row) : QString(),
            hexAddress(static_cast<std::uint32_t>(listed.address)), nameOf(listed.address), source};
        for (int column = 0; column < kColumnCount; ++column) {
            QTableWidgetItem* item = &cellOf(*m_table, row, column);
            item->setText(texts[column]);
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (column == kOn) {
                // Without this flag the box is still drawn, because the item has a check state,
                // but a click no longer changes it.
                if (canChange)
                    flags |= Qt::ItemIsUserCheckable;
                item->setCheckState(listed.on ? Qt::Checked : Qt::Unchecked);
            }
            item->setFlags(flags);
        }
    }
    m_delete->setEnabled(canChange && rows > 0);
    m_deleteAll->setEnabled(canChange && rows > 0);
}
