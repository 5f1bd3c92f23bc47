// The steps that follow the program (step into, step out, one instruction)
// and the side panel beside the source grid: the module's machine code and
// the CPU's own registers.
#include "main_window.h"

#include "disassembly_view.h"
#include "hex_text.h"
#include "program_image.h"
#include "source_grid_model.h"
#include "text_lines.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <set>
#include <string>

namespace {

// The panel's width beside the source grid.
constexpr int kSidePanelWidth = 380;

// The CPU registers from FE00h, in the order of their addresses; the word at
// FE0Ah is none of them.
struct CpuRegister
{
    const char* name;
    std::size_t index; // of the word in the dump at FE00h
};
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

} // namespace

void TForm1::createProgramPanels()
{
    // The buttons follow the window's own after a separator, each with a
    // hint that names its key.
    programSeparator = new QFrame(toolBar);
    programSeparator->setGeometry(190, 2, 8, 22);
    programSeparator->setFrameShape(QFrame::VLine);
    programSeparator->setFrameShadow(QFrame::Sunken);
    auto makeButton = [this](int left, const QString& hintText, QStyle::StandardPixmap picture) {
        auto* button = new QToolButton(toolBar);
        button->setGeometry(left, 2, 23, 22);
        button->setAutoRaise(true);
        button->setIcon(style()->standardIcon(picture));
        button->setIconSize({16, 16});
        setHint(button, hintText);
        return button;
    };
    stepIntoButton = makeButton(198, QStringLiteral("step into (F11)"),
                                QStyle::SP_ArrowDown);
    stepOutButton = makeButton(221, QStringLiteral("step out (Shift+F11)"),
                               QStyle::SP_ArrowUp);
    instructionStepButton =
        makeButton(244, QStringLiteral("one instruction (Ctrl+F11)"),
                   QStyle::SP_MediaSeekForward);
    disassemblyButton = makeButton(275,
                                   QStringLiteral("disassembly (Ctrl+D)"),
                                   QStyle::SP_FileDialogDetailedView);
    cpuRegistersButton = makeButton(298,
                                    QStringLiteral("CPU registers (Ctrl+R)"),
                                    QStyle::SP_FileDialogInfoView);
    for (QToolButton* button : {disassemblyButton, cpuRegistersButton})
        button->setCheckable(true);

    sidePanel = new QWidget(sourceView->parentWidget());
    auto* layout = new QVBoxLayout(sidePanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    disassemblyView = new DisassemblyView(sidePanel);
    disassemblyView->setAccessibleName(QStringLiteral("Disassembly"));
    cpuRegisterGrid = new QTableWidget(static_cast<int>(kCpuRegisters.size()), 1, sidePanel);
    cpuRegisterGrid->setAccessibleName(QStringLiteral("CPU registers"));
    cpuRegisterGrid->setHorizontalHeaderLabels({QStringLiteral("CPU")});
    cpuRegisterGrid->horizontalHeader()->setStretchLastSection(true);
    cpuRegisterGrid->verticalHeader()->setDefaultSectionSize(18);
    cpuRegisterGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cpuRegisterGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (std::size_t i = 0; i < kCpuRegisters.size(); ++i) {
        const int row = static_cast<int>(i);
        cpuRegisterGrid->setVerticalHeaderItem(
            row, new QTableWidgetItem(QString::fromLatin1(kCpuRegisters[i].name)));
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cpuRegisterGrid->setItem(row, 0, item);
    }
    cpuRegisterGrid->setFixedHeight(18 * static_cast<int>(kCpuRegisters.size()) +
                                    cpuRegisterGrid->horizontalHeader()->sizeHint().height() + 4);
    layout->addWidget(disassemblyView, 1);
    layout->addWidget(cpuRegisterGrid, 0);
    disassemblyView->hide();
    cpuRegisterGrid->hide();
    sidePanel->hide();

    m_session.setProgramImage(&m_programImage);
    connect(stepIntoButton, &QToolButton::clicked, this, [this] { StepIntoClick(); });
    connect(stepOutButton, &QToolButton::clicked, this, [this] { StepOutClick(); });
    connect(instructionStepButton, &QToolButton::clicked, this, [this] { InstructionStepClick(); });
    connect(disassemblyButton, &QToolButton::clicked, this, [this] { toggleDisassembly(); });
    connect(cpuRegistersButton, &QToolButton::clicked, this, [this] { toggleCpuRegisters(); });
    connect(disassemblyView, &DisassemblyView::toggleBreakpointRequested, this,
            [this](std::uint32_t address) {
                m_session.toggleBreakpointAt(static_cast<std::int32_t>(address));
            });
    // The disassembly follows the source grid's selection.
    connect(m_sourceGridModel, &SourceGridModel::selectedRowChanged, this, [this](int row) {
        if (disassemblyView->isVisible())
            if (const std::int32_t address = m_sourceGrid.addressOfRow(row))
                disassemblyView->scrollToAddress(static_cast<std::uint32_t>(address));
    });
}

void TForm1::placeSidePanel(QSize extra)
{
    static_cast<void>(extra);
    const bool shown = disassemblyView->isVisibleTo(sidePanel) ||
                       cpuRegisterGrid->isVisibleTo(sidePanel);
    sidePanel->setVisible(shown);
    if (!shown)
        return;
    // The grid as the window places it, less the panel's room on its right.
    const QRect grid = sourceView->geometry();
    const int width = std::min(kSidePanelWidth, grid.width() / 2);
    sourceView->setGeometry(grid.adjusted(0, 0, -width - 4, 0));
    sidePanel->setGeometry(grid.right() - width + 1, grid.top(), width, grid.height());
}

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

void TForm1::toggleDisassembly()
{
    const bool show = !disassemblyView->isVisibleTo(sidePanel);
    if (show)
        showProgram(*disassemblyView, m_programImage, m_sourceGrid);
    disassemblyView->setVisible(show);
    disassemblyButton->setChecked(disassemblyView->isVisibleTo(sidePanel));
    // The window places its controls again, the panel with them.
    placeControls();
    drawProgramPanels();
}

void TForm1::toggleCpuRegisters()
{
    const bool show = !cpuRegisterGrid->isVisibleTo(sidePanel);
    cpuRegisterGrid->setVisible(show);
    cpuRegistersButton->setChecked(show);
    // While shown, every reading after a stop reads them too.
    m_session.setReadCpuRegisters(show);
    placeControls();
}

void TForm1::StepIntoClick()
{
    m_session.stepInto();
}

void TForm1::StepOutClick()
{
    m_session.stepOut();
}

void TForm1::InstructionStepClick()
{
    m_session.stepInstruction();
}

void TForm1::loadProgramImage()
{
    m_programImage = ProgramImage();
    const std::string modulePath = m_sourceGrid.modulePath();
    if (!modulePath.empty()) {
        const TextFile hex = readTextFile(modulePath + ".hex");
        if (hex.opened && !hex.failure) {
            std::string text;
            for (std::size_t i = 0; i < hex.lines.size(); ++i) {
                text += hex.lines.line(i);
                text += '\n';
            }
            ProgramImageReading reading = readProgramImage(text);
            if (reading.error.empty())
                m_programImage = std::move(reading.image);
        }
    }
    // Hidden, the disassembly keeps nothing of the module before; it is
    // made when shown.
    if (disassemblyView->isVisibleTo(sidePanel))
        showProgram(*disassemblyView, m_programImage, m_sourceGrid);
    else
        disassemblyView->setProgram(ProgramImage(), {});
    drawProgramPanels();
}

// The disassembly's marks follow the session: the IP where the program
// stands, and the breakpoints of the one table.
void TForm1::drawProgramPanels()
{
    if (!disassemblyView)
        return;
    const bool standing = m_state.State == SessionState::Stopped ||
                          m_state.State == SessionState::StopReported;
    if (standing && !m_session.ipText().empty())
        disassemblyView->setCurrentAddress(static_cast<std::uint32_t>(HexToInt(m_session.ipText())));
    else
        disassemblyView->setCurrentAddress(std::nullopt);
    std::set<std::uint32_t> addresses;
    for (const BreakpointEntry& entry : m_state.Breakpoints)
        if (entry.Address != 0)
            addresses.insert(static_cast<std::uint32_t>(entry.Address));
    disassemblyView->setBreakpoints(std::move(addresses));
    const bool canFollow = m_session.canRun() && !m_programImage.empty();
    stepIntoButton->setEnabled(canFollow);
    stepOutButton->setEnabled(canFollow);
    instructionStepButton->setEnabled(canFollow);
}

void TForm1::cpuRegistersArrived(const MonitorSession::Dump& dump)
{
    for (std::size_t i = 0; i < kCpuRegisters.size(); ++i) {
        const std::size_t index = kCpuRegisters[i].index;
        const std::uint16_t value = SessionEngine::cpuWord(dump, index);
        QTableWidgetItem* item = cpuRegisterGrid->item(static_cast<int>(i), 0);
        item->setText(QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper());
        const bool changed =
            m_previousCpu && SessionEngine::cpuWord(*m_previousCpu, index) != value;
        // Red and bold, as the register grid marks a change.
        item->setForeground(changed ? QBrush(Qt::red) : QBrush());
        QFont font = cpuRegisterGrid->font();
        font.setBold(changed);
        item->setFont(font);
    }
    m_previousCpu = dump;
}
