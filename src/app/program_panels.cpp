#include "program_panels.h"

#include "canvas.h"
#include "disassembly_view.h"
#include "program_image.h"
#include "session_engine.h"
#include "source_grid.h"
#include "source_grid_model.h"

#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::array<CpuRegister, 11> kCpuRegisters{{{"DPP0", 0},
                                                      {"DPP1", 1},
                                                      {"DPP2", 2},
                                                      {"DPP3", 3},
                                                      {"CSP", 4},
                                                      {"MDH", 6},
                                                      {"MDL", 7},
                                                      {"CP", 8},
                                                      {"SP", 9},
                                                      {"STKOV", 10},
                                                      {"STKUN", 11}}};

// The panel's width beside the source grid.
constexpr int kSidePanelWidth = 380;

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

ProgramPanels::ProgramPanels(QWidget& canvas, WindowControls& controls, SessionEngine& session,
                             const ProgramImage& image, SourceGrid& grid,
                             SourceGridModel& gridModel)
    : QObject(&canvas), m_controls(controls), m_session(session), m_image(image), m_grid(grid)
{
    m_sidePanel = new QWidget(&canvas);
    nameControl(m_sidePanel, "SidePanel");
    auto* layout = new QVBoxLayout(m_sidePanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    DisassemblyView* disassembly = controls.disassemblyView = new DisassemblyView(m_sidePanel);
    nameControl(disassembly, "DisassemblyView");
    disassembly->setAccessibleName(QStringLiteral("Disassembly"));
    QTableWidget* cpu = controls.cpuRegisterGrid =
        new QTableWidget(static_cast<int>(kCpuRegisters.size()), 1, m_sidePanel);
    nameControl(cpu, "CpuRegisters");
    cpu->setAccessibleName(QStringLiteral("CPU registers"));
    cpu->setHorizontalHeaderLabels({QStringLiteral("CPU")});
    cpu->horizontalHeader()->setStretchLastSection(true);
    cpu->verticalHeader()->setDefaultSectionSize(18);
    cpu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cpu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::size_t i = 0; i < kCpuRegisters.size(); ++i) {
        const int row = static_cast<int>(i);
        cpu->setVerticalHeaderItem(
            row, new QTableWidgetItem(QString::fromLatin1(kCpuRegisters[i].name)));
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cpu->setItem(row, 0, item);
    }
    cpu->setFixedHeight(18 * static_cast<int>(kCpuRegisters.size()) +
                        cpu->horizontalHeader()->sizeHint().height() + 4);
    layout->addWidget(disassembly, 1);
    layout->addWidget(cpu, 0);
    disassembly->hide();
    cpu->hide();
    m_sidePanel->hide();

    connect(disassembly, &DisassemblyView::toggleBreakpointRequested, this,
            [this](std::uint32_t address) {
                m_session.toggleBreakpointAt(static_cast<std::int32_t>(address));
            });
    // The disassembly follows the source grid's selection.
    connect(&gridModel, &SourceGridModel::selectedRowChanged, this, [this](int row) {
        if (m_controls.disassemblyView->isVisible())
            if (const std::int32_t address = m_grid.addressOfRow(row))
                m_controls.disassemblyView->scrollToAddress(static_cast<std::uint32_t>(address));
    });
}

void ProgramPanels::place()
{
    const bool shown = m_controls.disassemblyView->isVisibleTo(m_sidePanel) ||
                       m_controls.cpuRegisterGrid->isVisibleTo(m_sidePanel);
    m_sidePanel->setVisible(shown);
    if (!shown)
        return;
    // The grid as the canvas places it, less the panel's room on its right.
    QTableView* source = m_controls.sourceView;
    const QRect grid = source->geometry();
    const int width = std::min(kSidePanelWidth, grid.width() / 2);
    source->setGeometry(grid.adjusted(0, 0, -width - 4, 0));
    m_sidePanel->setGeometry(grid.right() - width + 1, grid.top(), width, grid.height());
}

void ProgramPanels::toggleDisassembly()
{
    DisassemblyView* view = m_controls.disassemblyView;
    const bool show = !view->isVisibleTo(m_sidePanel);
    if (show)
        showProgram(*view, m_image, m_grid);
    view->setVisible(show);
    m_controls.disassemblyButton->setChecked(show);
}

void ProgramPanels::toggleCpuRegisters()
{
    const bool show = !m_controls.cpuRegisterGrid->isVisibleTo(m_sidePanel);
    m_controls.cpuRegisterGrid->setVisible(show);
    m_controls.cpuRegistersButton->setChecked(show);
    // While shown, every reading after a stop reads them too.
    m_session.setReadCpuRegisters(show);
}

void ProgramPanels::imageChanged()
{
    // Hidden, the disassembly keeps nothing of the module before; it is
    // made when shown.
    if (m_controls.disassemblyView->isVisibleTo(m_sidePanel))
        showProgram(*m_controls.disassemblyView, m_image, m_grid);
    else
        m_controls.disassemblyView->setProgram(ProgramImage(), {});
}
