#include "program_panels.h"

#include "canvas.h"
#include "debugger_window.h"
#include "disassembly_view.h"
#include "program_image.h"
#include "session_engine.h"
#include "source_grid.h"
#include "source_grid_model.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// The disassembly of the module's image with its source lines as headings.
// Made only while the disassembly is shown: a big module has a heading for
// each of its lines, and making them costs an open many times what reading
// the module does.
void showProgram(DisassemblyView& view, const ProgramImage& image, const SourceGrid& grid)
{
    std::vector<c166::SourceLineAddress> lines;
    for (int row = 1; row < grid.RowCount() - 1; ++row)
        if (const std::int32_t address = grid.addressOfRow(row))
            lines.push_back({row, static_cast<std::uint32_t>(address),
                             std::string(grid.text(SourceGrid::kSourceColumn, row))});
    view.setProgram(image, std::move(lines));
}

} // namespace

std::span<const CpuRegister> cpuRegisters()
{
    return kCpuRegisters;
}

namespace {

QDockWidget* makePanel(DebuggerWindow& window, const char* title, const char* name)
{
    auto* panel = new QDockWidget(QString::fromLatin1(title), &window);
    nameControl(panel, name);
    panel->setAccessibleName(QString::fromLatin1(title));
    return panel;
}

} // namespace

ProgramPanels::ProgramPanels(DebuggerWindow& window, QAction* disassemblyToggle,
                             QAction* cpuToggle)
    : QObject(&window), m_window(window), m_disassemblyToggle(disassemblyToggle),
      m_cpuToggle(cpuToggle)
{
    m_disassemblyPanel = makePanel(window, "Disassembly", "DisassemblyPanel");
    DisassemblyView* disassembly = window.disassemblyView = new DisassemblyView(m_disassemblyPanel);
    nameControl(disassembly, "DisassemblyView");
    disassembly->setAccessibleName(QStringLiteral("Disassembly"));
    m_disassemblyPanel->setWidget(disassembly);

    m_cpuPanel = makePanel(window, "CPU registers", "CpuRegistersPanel");
    QTableWidget* cpu = window.cpuRegisterGrid =
        new QTableWidget(static_cast<int>(kCpuRegisters.size()), 1, m_cpuPanel);
    nameControl(cpu, "CpuRegisters");
    cpu->setAccessibleName(QStringLiteral("CPU registers"));
    cpu->setHorizontalHeaderLabels({QStringLiteral("CPU")});
    cpu->horizontalHeader()->setStretchLastSection(true);
    cpu->verticalHeader()->setDefaultSectionSize(18);
    cpu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cpu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cpu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::size_t i = 0; i < kCpuRegisters.size(); ++i) {
        const int row = static_cast<int>(i);
        cpu->setVerticalHeaderItem(
            row, new QTableWidgetItem(QString::fromLatin1(kCpuRegisters[i].name)));
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cpu->setItem(row, 0, item);
    }
    // Every register in view, each value whole.
    cpu->setMinimumHeight(18 * static_cast<int>(kCpuRegisters.size()) +
                          cpu->horizontalHeader()->sizeHint().height() + 2 * cpu->frameWidth());
    const int cpuWidth = cpu->verticalHeader()->sizeHint().width() +
                         cpu->fontMetrics().horizontalAdvance(QStringLiteral("FFFFFF")) + 16 +
                         2 * cpu->frameWidth();
    // A column of four hex digits: wider would only be blank.
    cpu->setMinimumWidth(cpuWidth);
    cpu->setMaximumWidth(cpuWidth + 24);
    m_cpuPanel->setWidget(cpu);

    // What an opened panel shows is made when it opens, however it opens
    // (its command, a kept layout, its close button).
    window.addPanel(m_disassemblyPanel, Qt::RightDockWidgetArea, disassemblyToggle,
                    [this](bool open) { disassemblyOpened(open); });
    window.addPanel(m_cpuPanel, Qt::RightDockWidgetArea, cpuToggle,
                    [this](bool open) { cpuRegistersOpened(open); });
    // The registers stand right of the machine code, each panel the canvas's
    // height.
    window.splitDockWidget(m_disassemblyPanel, m_cpuPanel, Qt::Horizontal);

    connect(disassembly, &DisassemblyView::toggleBreakpointRequested, this,
            [this](std::uint32_t address) {
                m_window.session().toggleBreakpointAt(static_cast<std::int32_t>(address));
            });
    // The disassembly follows the source grid's selection.
    connect(&window.sourceGridModel(), &SourceGridModel::selectedRowChanged, this, [this](int row) {
        if (m_window.disassemblyView->isVisible())
            if (const std::int32_t address = m_window.sourceGrid().addressOfRow(row))
                m_window.disassemblyView->scrollToAddress(static_cast<std::uint32_t>(address));
    });
}

void ProgramPanels::toggleDisassembly()
{
    m_disassemblyPanel->setVisible(m_disassemblyPanel->isHidden());
    if (!m_disassemblyPanel->isHidden())
        m_disassemblyPanel->raise();
    m_window.notePanels();
    showChecks();
}

void ProgramPanels::toggleCpuRegisters()
{
    m_cpuPanel->setVisible(m_cpuPanel->isHidden());
    if (!m_cpuPanel->isHidden())
        m_cpuPanel->raise();
    m_window.notePanels();
    showChecks();
}

void ProgramPanels::disassemblyOpened(bool open)
{
    if (open) {
        showProgram(*m_window.disassemblyView, m_window.programImage(), m_window.sourceGrid());
        m_window.presenter().drawProgramPanels();
    }
    showChecks();
}

void ProgramPanels::cpuRegistersOpened(bool open)
{
    // While open, every reading after a stop reads them too.
    m_window.session().setReadCpuRegisters(open);
    showChecks();
}

void ProgramPanels::showChecks()
{
    const bool disassemblyOpen = !m_disassemblyPanel->isHidden();
    const bool cpuOpen = !m_cpuPanel->isHidden();
    m_window.disassemblyButton->setChecked(disassemblyOpen);
    m_disassemblyToggle->setChecked(disassemblyOpen);
    m_window.cpuRegistersButton->setChecked(cpuOpen);
    m_cpuToggle->setChecked(cpuOpen);
}

void ProgramPanels::imageChanged()
{
    // Closed, the disassembly keeps nothing of the module before; it is
    // made when opened.
    if (!m_disassemblyPanel->isHidden())
        showProgram(*m_window.disassemblyView, m_window.programImage(), m_window.sourceGrid());
    else
        m_window.disassemblyView->setProgram(ProgramImage(), {});
}
