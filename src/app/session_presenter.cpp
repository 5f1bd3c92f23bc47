#include "session_presenter.h"

#include "app_icons.h"
#include "canvas.h"
#include "disassembly_view.h"
#include "dump_view.h"
#include "hex_text.h"
#include "host.h"
#include "monitor_protocol.h"
#include "program_image.h"
#include "program_panels.h"
#include "psw_flags.h"
#include "row_walks.h"
#include "session_log.h"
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
#include <map>
#include <set>
#include <utility>

namespace {

const QColor kChangedColor(Qt::red);
// A breakpoint's bytes in the memory view: the program's own, underlined.
const QColor kBreakpointColor(0x80, 0x00, 0x80);
const QString kUnreadPsw = QStringLiteral("- - - - - - - - -");
// The letters of PSW bits 0 to 6.
constexpr std::string_view kPswLetters = "NCVZEMU";
// The grid's marks beside "B": a breakpoint switched off, and one a step
// planted for its run.
constexpr std::string_view kOffMark = "\u25CB"; // white circle
constexpr std::string_view kStepMark = "\u00B7"; // middle dot
// How long an answer is awaited before the state line says so.
constexpr std::int64_t kSayWaitingAfterMs = 300;

// Shows `text` in a grid's cell, red and bold where it changed: a change
// reads without telling colours apart.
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

QString wordText(std::uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Replaces one line of the memo, leaving the others as they are.
void replaceMemoLine(QPlainTextEdit& memo, int line, const QString& text,
                     const std::vector<int>& redColumns, const std::vector<int>& breakpointColumns)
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
    auto format = [&](const std::vector<int>& columns, const QTextCharFormat& look) {
        for (const int column : columns) {
            QTextCursor byte(&document);
            byte.setPosition(firstByte + 3 * column);
            byte.setPosition(firstByte + 3 * column + 2, QTextCursor::KeepAnchor);
            byte.mergeCharFormat(look);
        }
    };
    QTextCharFormat breakpoint;
    breakpoint.setForeground(kBreakpointColor);
    breakpoint.setFontUnderline(true);
    format(breakpointColumns, breakpoint);
    QTextCharFormat red;
    red.setForeground(kChangedColor);
    red.setFontWeight(QFont::Bold);
    format(redColumns, red);
}

} // namespace

SessionPresenter::SessionPresenter(QWidget& window, WindowControls& controls,
                                   SessionEngine& session, const ModuleStart& start,
                                   SourceGrid& grid, SourceGridModel& gridModel,
                                   const ProgramImage& image, Host& host)
    : m_window(window), m_controls(controls), m_session(session), m_start(start), m_grid(grid),
      m_gridModel(gridModel), m_image(image), m_host(host)
{
}

QString SessionPresenter::ipText(const SessionSnapshot& snapshot) const
{
    switch (snapshot.ipShown) {
    case SessionSnapshot::IpShown::Unknown:
        return QStringLiteral("00000");
    case SessionSnapshot::IpShown::Start:
        return QString::fromStdString(m_start.addressText);
    case SessionSnapshot::IpShown::Report:
        break;
    }
    return QString::fromStdString(IntToHexText(snapshot.ip));
}

void SessionPresenter::drawSession()
{
    WindowControls& c = m_controls;
    const SessionSnapshot s = m_session.snapshot();
    const SessionState session = s.state;
    const bool linked = session != SessionState::NotConnected;
    const bool runs = session == SessionState::Running;
    QWidget* const focused = m_window.focusWidget();

    c.ipEdit->setText(ipText(s));
    drawStopReason(s);
    c.pswEdit->setText(s.psw ? QString::fromStdString(monitor::pswFlagText(*s.psw, kPswLetters))
                             : kUnreadPsw);
    c.pswEdit->setToolTip(pswFlagsTip(c.pswEdit->text()));
    c.interruptLevelEdit->setText(QString::number(s.psw ? monitor::interruptLevel(*s.psw) : 0));
    if (s.breakpointAction != 0)
        c.statusPanels[kBreakpointPanel]->setText(QString(QLatin1Char(s.breakpointAction)));

    const QString connectHint =
        linked ? QStringLiteral("disconnect target") : QStringLiteral("connect to target");
    c.connectButton->setToolTip(connectHint);
    c.connectButton->setAccessibleName(connectHint);
    c.resetButton->setEnabled(s.canReset);
    c.breakButton->setEnabled(s.canBreak);
    c.stepButton->setEnabled(s.canRun);
    c.runButton->setEnabled(s.canRun);
    c.loadButton->setEnabled(s.canLoad);
    // The grid goes off for the moment a sequence is under way; the focus it
    // had comes back with it.
    const bool gridOn = linked && s.canToggleBreakpoints;
    if (!gridOn && focused == c.sourceView)
        m_gridKeepsFocus = true;
    c.sourceView->setEnabled(gridOn);
    c.connectButton->setIcon(toolPicture(linked ? ToolPicture::Connected : ToolPicture::Connect));

    drawMarks(s);
    drawReadings(s);
    const bool ipLineAnew = s.ipLineCount != m_drawn.ipLineCount;
    const bool runStarted = runs && m_drawn.state != SessionState::Running;
    m_drawn = s;
    drawStateLine();
    drawProgramPanels();
    if (drawPanels)
        drawPanels(s);
    if (ipLineAnew)
        showIpLine();
    // A run leaves the line where the program stood.
    if (runStarted)
        clearCurrentLine();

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

void SessionPresenter::drawStopReason(const SessionSnapshot& snapshot)
{
    const QString reason = QString::fromUtf8(stopReasonText(snapshot.reason).data(),
                                             static_cast<int>(stopReasonText(snapshot.reason).size()));
    if (m_controls.stopReasonLabel->text() == reason)
        return;
    m_controls.stopReasonLabel->setText(reason);
    m_controls.stopReasonLabel->adjustSize();
}

void SessionPresenter::drawStateLine()
{
    const SessionSnapshot& s = m_drawn;
    const SessionState session = s.state;
    const StopCause cause = session == SessionState::Running ? s.runCause : s.lastStopCause;
    const StateTextInput input{session, stopReasonText(s.reason), lastRunOf(cause),
                               s.stoppedWithoutPicture};
    StateTextMore more;
    if (s.standingReason != StopReason::None && s.standingReason != s.reason)
        more.standingReason = stopReasonText(s.standingReason);
    const std::int64_t waited = m_host.NowMs() - s.awaitedSinceMs;
    if (!s.awaiting.empty() && waited >= kSayWaitingAfterMs) {
        more.awaiting = s.awaiting;
        more.awaitedMs = waited;
    }
    const QString text = QString::fromStdString(stateText(input, more));
    if (m_controls.stateLabel->text() != text)
        m_controls.stateLabel->setText(text);
}

void SessionPresenter::drawMarks(const SessionSnapshot& snapshot)
{
    // The grid's marks are the session's: drawn anew whenever they change,
    // and at a new connection, when no mark of an earlier one may stand. A
    // breakpoint that is off and a step's own are marked apart from "B".
    std::map<int, std::string_view> marks;
    for (const int row : snapshot.temporaryRows)
        marks[row] = kStepMark;
    for (const int row : snapshot.offRows)
        marks[row] = kOffMark;
    for (const int row : snapshot.markedRows)
        marks[row] = "B";
    const bool connectedAnew =
        snapshot.state == SessionState::Loaded && m_drawn.state == SessionState::Connecting;
    if (marks == m_drawnMarks && !connectedAnew)
        return;
    m_grid.clearColumn(SourceGrid::kMarkColumn);
    for (const auto& [row, mark] : marks)
        m_grid.setCell(SourceGrid::kMarkColumn, row, mark);
    m_drawnMarks = marks;
}

void SessionPresenter::drawReadings(const SessionSnapshot& s)
{
    if (s.registers.count != m_drawn.registers.count)
        drawRegisters(s.registers);
    // The memo shows the reading that came last, in the area it was read for.
    for (std::size_t area = 0; area < kMemoryAreaCount; ++area)
        if (s.memory[area].count != m_drawn.memory[area].count &&
            (s.memory[area].dump || area + 1 == s.memoryArea))
            drawMemory(s.memory[area], s.memoryStart());
    if (s.cpu.count != m_drawn.cpu.count)
        drawCpuRegisters(s.cpu);
}

void SessionPresenter::drawRegisters(const Reading& registers)
{
    QTableWidget& grid = *m_controls.registerGrid;
    if (!registers.dump) {
        clearCells(grid);
        return;
    }
    const std::array<std::string, 16> texts = registerTexts(*registers.dump);
    for (std::size_t i = 0; i < texts.size(); ++i)
        showCell(grid, *grid.item(static_cast<int>(i / 8), static_cast<int>(i % 8)),
                 QString::fromStdString(texts[i]), registers.wordChanged(i));
}

// The bytes are labelled with the address they were asked for, whatever the
// memory-start box holds by the time they come.
void SessionPresenter::drawMemory(const Reading& memory, std::int32_t start)
{
    if (!memory.dump) {
        m_controls.memoryView->setPlainText(Canvas::unreadMemoryText(start));
        return;
    }
    const std::vector<int> changed = memory.changedBytes();
    for (int line = 0; line < kMemoLineCount; ++line) {
        std::vector<int> redColumns;
        std::vector<int> breakpointColumns;
        for (int column = 0; column < kBytesPerMemoLine; ++column) {
            const int index = memoryDumpIndex(line, column);
            if (std::find(changed.begin(), changed.end(), index) != changed.end())
                redColumns.push_back(column);
            if (memory.breakpointBytes & (1u << index))
                breakpointColumns.push_back(column);
        }
        replaceMemoLine(*m_controls.memoryView, line,
                        QString::fromStdString(memoryLine(memory.address, line, *memory.dump)),
                        redColumns, breakpointColumns);
    }
}

void SessionPresenter::drawCpuRegisters(const Reading& cpu)
{
    if (!m_controls.cpuRegisterGrid)
        return;
    QTableWidget& grid = *m_controls.cpuRegisterGrid;
    if (!cpu.dump) {
        clearCells(grid);
        return;
    }
    const std::span<const CpuRegister> registers = cpuRegisters();
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const std::size_t index = registers[i].index;
        showCell(grid, *grid.item(static_cast<int>(i), 0), wordText(dumpWord(*cpu.dump, index)),
                 cpu.wordChanged(index));
    }
}

void SessionPresenter::showIpLine()
{
    // Also where the listing's lines do not stand in address order.
    const std::int32_t ip = HexToInt(ipText(m_drawn).toStdString());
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

// The disassembly's marks follow the session: the IP where the program
// stands, and the breakpoints of the one table.
void SessionPresenter::drawProgramPanels()
{
    WindowControls& c = m_controls;
    if (!c.disassemblyView)
        return;
    const SessionSnapshot& s = m_drawn;
    const bool standing =
        s.state == SessionState::Stopped || s.state == SessionState::StopReported;
    const std::int32_t ip = HexToInt(ipText(s).toStdString());
    if (standing && ip > 0)
        c.disassemblyView->setCurrentAddress(static_cast<std::uint32_t>(ip));
    else
        c.disassemblyView->setCurrentAddress(std::nullopt);
    std::set<std::uint32_t> addresses;
    for (const std::int32_t address : s.breakpoints)
        addresses.insert(static_cast<std::uint32_t>(address));
    c.disassemblyView->setBreakpoints(std::move(addresses));
    const bool canFollow = s.canRun && !m_image.empty();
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
    if (afterDrawing)
        afterDrawing();
}

void SessionPresenter::noteEvent(const std::string& text)
{
    if (noted)
        noted(eventWithSourceLine(text, m_grid));
}
