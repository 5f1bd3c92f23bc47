#include "session_presenter.h"

#include "app_icons.h"
#include "canvas.h"
#include "disassembly_view.h"
#include "dump_view.h"
#include "hex_text.h"
#include "host.h"
#include "program_image.h"
#include "program_panels.h"
#include "psw_flags.h"
#include "row_walks.h"
#include "source_grid_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>
#include <set>
#include <utility>

namespace {

using Dump = MonitorSession::Dump;

const QColor kChangedColor(Qt::red);
const QString kUnreadPsw = QStringLiteral("- - - - - - - - -");

// Shows `text` in a grid's cell, red and bold where it changed since the
// reading before: a change reads without telling colours apart.
void showCell(QTableWidget& grid, QTableWidgetItem& item, const QString& text, bool changed)
{
    item.setText(text);
    item.setForeground(changed ? QBrush(kChangedColor) : QBrush());
    QFont font = grid.font();
    font.setBold(changed);
    item.setFont(font);
}

// Empties every cell of a grid, as before its first reading.
void clearCells(QTableWidget& grid)
{
    for (int row = 0; row < grid.rowCount(); ++row)
        for (int column = 0; column < grid.columnCount(); ++column)
            showCell(grid, *grid.item(row, column), {}, false);
}

// Replaces one line of the memo, leaving the others as they are.
void replaceMemoLine(QPlainTextEdit& memo, int line, const QString& text,
                     const std::vector<int>& redColumns)
{
    QTextDocument& document = *memo.document();
    while (document.blockCount() <= line)
        memo.appendPlainText({});
    // Cursors are placed by position: moving one would lay the line out to
    // find its x, once per change.
    const QTextBlock block = document.findBlockByNumber(line);
    QTextCursor cursor(&document);
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(text, QTextCharFormat());
    // Each byte stands three characters apart after the label and a blank.
    const int firstByte = block.position() + static_cast<int>(text.indexOf(QLatin1Char(':'))) + 2;
    QTextCharFormat red;
    red.setForeground(kChangedColor);
    red.setFontWeight(QFont::Bold);
    for (const int column : redColumns) {
        QTextCursor byte(&document);
        byte.setPosition(firstByte + 3 * column);
        byte.setPosition(firstByte + 3 * column + 2, QTextCursor::KeepAnchor);
        byte.mergeCharFormat(red);
    }
}

} // namespace

SessionPresenter::SessionPresenter(QWidget& window, WindowControls& controls,
                                   SessionEngine& session, WindowState& state, SourceGrid& grid,
                                   SourceGridModel& gridModel, const ProgramImage& image,
                                   Host& host)
    : m_window(window), m_controls(controls), m_session(session), m_state(state), m_grid(grid),
      m_gridModel(gridModel), m_image(image), m_host(host)
{
}

void SessionPresenter::drawSession()
{
    WindowControls& c = m_controls;
    const SessionState session = m_state.State;
    const bool linked = session != SessionState::NotConnected;
    const bool runs = session == SessionState::Running;
    QWidget* const focused = m_window.focusWidget();

    c.ipEdit->setText(QString::fromStdString(m_session.ipText()));
    const QString reason = QString::fromStdString(m_session.stopReason());
    if (c.stopReasonLabel->text() != reason)
        showStopReason(reason);
    const std::string& psw = m_session.pswText();
    c.pswEdit->setText(psw.empty() ? kUnreadPsw : QString::fromStdString(psw));
    c.pswEdit->setToolTip(pswFlagsTip(c.pswEdit->text()));
    c.interruptLevelEdit->setText(QString::number(m_session.interruptLevel()));
    if (!m_session.breakpointPanel().empty())
        c.statusPanels[kBreakpointPanel]->setText(
            QString::fromStdString(m_session.breakpointPanel()));

    const QString connectHint =
        linked ? QStringLiteral("disconnect target") : QStringLiteral("connect to target");
    c.connectButton->setToolTip(connectHint);
    c.connectButton->setAccessibleName(connectHint);
    c.resetButton->setEnabled(m_session.canReset());
    c.breakButton->setEnabled(m_session.canBreak());
    c.stepButton->setEnabled(m_session.canRun());
    c.runButton->setEnabled(m_session.canRun());
    c.loadButton->setEnabled(m_session.canLoad());
    // The grid goes off for the moment a sequence is under way; the focus it
    // had comes back with it.
    const bool gridOn = linked && m_session.canToggleBreakpoints();
    if (!gridOn && focused == c.sourceView)
        m_gridKeepsFocus = true;
    c.sourceView->setEnabled(gridOn);
    showSessionLook(session);

    drawProgramPanels();

    // A run leaves the line where the program stood.
    if (runs && m_drawnState != SessionState::Running)
        clearCurrentLine();
    m_drawnState = session;

    // The focus stays off the edit boxes, where one stray key would replace
    // the port name: while the program runs it is on break, the one control
    // in use; a focused control that went off hands it to the source grid.
    if (runs) {
        c.breakButton->setFocus(Qt::OtherFocusReason);
        m_gridKeepsFocus = false;
    } else if (gridOn && std::exchange(m_gridKeepsFocus, false)) {
        c.sourceView->setFocus(Qt::OtherFocusReason);
    } else if (focused && !focused->isEnabled() && gridOn) {
        c.sourceView->setFocus(Qt::OtherFocusReason);
    }
}

void SessionPresenter::showStopReason(const QString& reason)
{
    m_controls.stopReasonLabel->setText(reason);
    m_controls.stopReasonLabel->adjustSize();
    showSessionLook(m_state.State);
}

void SessionPresenter::showSessionLook(SessionState session)
{
    const std::string reason = m_controls.stopReasonLabel->text().toStdString();
    const SessionEngine::StopCause cause =
        session == SessionState::Running ? m_session.runCause() : m_session.lastStopCause();
    const LastRun run = cause == SessionEngine::StopCause::Step        ? LastRun::Step
                        : cause == SessionEngine::StopCause::RunToLine ? LastRun::RunToLine
                                                                       : LastRun::Run;
    const bool withoutPicture = m_session.stoppedWithoutPicture();
    m_controls.stateLabel->setText(
        QString::fromStdString(stateText({session, reason, run, withoutPicture})));
    const bool linked = session != SessionState::NotConnected;
    m_controls.connectButton->setIcon(
        toolPicture(linked ? ToolPicture::Connected : ToolPicture::Connect));
}

void SessionPresenter::showIpLine()
{
    // Also where the listing's lines do not stand in address order.
    const std::int32_t ip = HexToInt(m_session.ipText());
    m_grid.selectRow(currentLineOfAddress(m_grid, ip));
    showCurrentLine(m_grid.selectedRow());
    if (auto* view = qobject_cast<SourceGridView*>(m_controls.sourceView))
        view->scrollToRowWithRoom(m_grid.selectedRow() - 1);
}

void SessionPresenter::showCurrentLine(int row)
{
    m_gridModel.setCurrentLine(row);
}

void SessionPresenter::clearCurrentLine()
{
    m_gridModel.setCurrentLine(0);
}

void SessionPresenter::showRegisters(const Dump& dump)
{
    const std::array<std::string, 16> texts = registerTexts(dump);
    std::optional<Dump>& previous = m_state.PreviousRegisters;
    QTableWidget& grid = *m_controls.registerGrid;
    for (int i = 0; i < 16; ++i) {
        const auto at = static_cast<std::size_t>(2 * i);
        const bool changed =
            previous && ((*previous)[at] != dump[at] || (*previous)[at + 1] != dump[at + 1]);
        showCell(grid, *grid.item(i / 8, i % 8),
                 QString::fromStdString(texts[static_cast<std::size_t>(i)]), changed);
    }
    previous = dump;
}

// The bytes are labelled with the address they were asked for, whatever the
// memory-start box holds by the time they come.
void SessionPresenter::showMemory(std::int32_t address, std::size_t areaNumber, const Dump& dump)
{
    const std::size_t area = std::clamp<std::size_t>(areaNumber, 1, kMemoryAreaCount) - 1;
    std::vector<int> changed;
    if (m_state.PreviousMemory[area] && m_state.PreviousMemoryAddress[area] == address)
        changed = changedDumpBytes(*m_state.PreviousMemory[area], dump);
    for (int line = 0; line < kMemoLineCount; ++line) {
        std::vector<int> redColumns;
        for (int column = 0; column < kBytesPerMemoLine; ++column)
            if (std::find(changed.begin(), changed.end(), memoryDumpIndex(line, column)) !=
                changed.end())
                redColumns.push_back(column);
        replaceMemoLine(*m_controls.memoryView, line,
                        QString::fromStdString(memoryLine(address, line, dump)), redColumns);
    }
    m_state.PreviousMemory[area] = dump;
    m_state.PreviousMemoryAddress[area] = address;
}

// The disassembly's marks follow the session: the IP where the program
// stands, and the breakpoints of the one table.
void SessionPresenter::drawProgramPanels()
{
    WindowControls& c = m_controls;
    if (!c.disassemblyView)
        return;
    const bool standing =
        m_state.State == SessionState::Stopped || m_state.State == SessionState::StopReported;
    if (standing && !m_session.ipText().empty())
        c.disassemblyView->setCurrentAddress(
            static_cast<std::uint32_t>(HexToInt(m_session.ipText())));
    else
        c.disassemblyView->setCurrentAddress(std::nullopt);
    std::set<std::uint32_t> addresses;
    for (const BreakpointEntry& entry : m_state.Breakpoints)
        if (entry.Address != 0)
            addresses.insert(static_cast<std::uint32_t>(entry.Address));
    c.disassemblyView->setBreakpoints(std::move(addresses));
    const bool canFollow = m_session.canRun() && !m_image.empty();
    c.stepIntoButton->setEnabled(canFollow);
    c.stepOutButton->setEnabled(canFollow);
    c.instructionStepButton->setEnabled(canFollow);
}

std::int64_t SessionPresenter::nowMs()
{
    return m_host.NowMs();
}

void SessionPresenter::message(const std::string& text)
{
    m_host.ShowMessage(QString::fromStdString(text));
}

void SessionPresenter::sessionChanged()
{
    drawSession();
}

void SessionPresenter::registersArrived(const Dump& dump)
{
    showRegisters(dump);
}

void SessionPresenter::memoryArrived(std::int32_t address, std::size_t area, const Dump& dump)
{
    showMemory(address, area, dump);
}

void SessionPresenter::pictureCleared()
{
    clearCells(*m_controls.registerGrid);
    m_controls.memoryView->setPlainText(Canvas::unreadMemoryText(m_session.memoryStart()));
    if (m_controls.cpuRegisterGrid)
        clearCells(*m_controls.cpuRegisterGrid);
    m_previousCpu.reset();
}

void SessionPresenter::cpuRegistersArrived(const Dump& dump)
{
    QTableWidget& grid = *m_controls.cpuRegisterGrid;
    const std::span<const CpuRegister> registers = cpuRegisters();
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const std::size_t index = registers[i].index;
        const std::uint16_t value = SessionEngine::cpuWord(dump, index);
        const bool changed =
            m_previousCpu && SessionEngine::cpuWord(*m_previousCpu, index) != value;
        showCell(grid, *grid.item(static_cast<int>(i), 0),
                 QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(), changed);
    }
    m_previousCpu = dump;
}
