#include "debugger_window.h"

#include "app_icons.h"
#include "canvas.h"
#include "command_line.h"
#include "data_panels.h"
#include "handler_scope.h"
#include "hex_text.h"
#include "monitor_io.h"
#include "program_panels.h"
#include "psw_flags.h"
#include "source_grid_model.h"
#include "target_link.h"
#include "window_commands.h"
#include "window_layout.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const QString kCaption = QStringLiteral("TarvikC16x Debugger");

} // namespace

DebuggerWindow::DebuggerWindow(TargetLink& link, Host& host, QWidget* parent)
    : QMainWindow(parent), m_link(link), m_log([&host] { return host.NowMs(); }),
      m_loggingHost(host, m_log), m_host(m_loggingHost),
      m_sourceGridModel(new SourceGridModel(m_sourceGrid, this)),
      m_sessionLine(std::make_unique<LinkSessionLine>(link)),
      m_presenter(*this, *this, m_session, m_moduleStart, m_sourceGrid, *m_sourceGridModel,
                  m_programImage, m_host)
{
    nameControl(this, "Form1");
    setWindowTitle(kCaption);
    setWindowIcon(applicationIcon());
    availableArea = [this] { return screen() ? screen()->availableGeometry() : QRect(); };
    createCentralCanvas();
    // The selected line stays in view when the grid changes size (the
    // window restored from maximised, a panel opened beside it).
    m_canvas->afterPlacing = [this](QSize) {
        sourceView->scrollTo(sourceView->currentIndex(), QAbstractItemView::EnsureVisible);
    };
    new PswFlagTips(*pswEdit);
    showSelectedRow(m_sourceGrid.selectedRow());
    m_commands = new WindowCommands(*this);
    menuBar()->setAccessibleName(QStringLiteral("Menu bar"));
    nameControl(menuBar(), "MenuBar");
    m_commands->createMenus(*menuBar());
    m_panelsEnd = m_commands->viewMenu()->addSeparator();
    m_commands->showRecentModules({});
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    m_programPanels = new ProgramPanels(*this, m_commands->action(Command::Disassembly),
                                        m_commands->action(Command::CpuRegisters));
    m_dataPanels = new DataPanels(*this);
    createLogPanel();
    createTracePanel();
    // The client area below the menu bar is the canvas's default size.
    move(-2, 38);
    resize(Canvas::kDefaultWidth, Canvas::kDefaultHeight + menuBar()->sizeHint().height());

    pollTimer = m_host.CreateTimer();
    pollTimer->setInterval(SessionEngine::kTickMs);
    pollTimer->setEnabled(false);
    // The poller's ticks are not a person's doing: their bytes tell of them.
    pollTimer->onTimer = [this] {
        // The download has the line to itself.
        if (m_session.state() == SessionState::Connecting)
            return;
        HandlerScope scope(*this);
        pollTick();
    };

    m_presenter.afterDrawing = [this] { reschedulePoll(); };
    m_presenter.noted = [this](const QString& event) { logEvent(event); };
    m_session.setProgramImage(&m_programImage);
    m_session.setLines(m_sourceGrid);
    m_session.attach(*m_sessionLine, m_presenter);
    setTabOrder();
    connectControls();
    m_presenter.drawSession();
    portBox->setFocus(Qt::OtherFocusReason);
}

DebuggerWindow::~DebuggerWindow()
{
    // Closing, QWidget hides the panels after this class's members are gone:
    // nothing is told of it.
    for (const Panel& panel : m_panels) {
        disconnect(panel.dock->toggleViewAction(), nullptr, this, nullptr);
        disconnect(panel.dock, nullptr, this, nullptr);
    }
    // QWidget deletes the children only after this class's members are
    // gone; the grid's view and model go first, while the grid is there.
    delete sourceView;
    delete m_sourceGridModel;
}

void DebuggerWindow::createCentralCanvas()
{
    m_canvas = new Canvas(*this, *m_sourceGridModel, this);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("ScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setWidget(m_canvas);
    setCentralWidget(m_scrollArea);
}

void DebuggerWindow::setTabOrder()
{
    // The source's reading scroll bar follows the grid: it takes the focus
    // only while the grid is off.
    QWidget* const order[] = {toolBar,
                              sourceView,
                              qobject_cast<SourceGridView*>(sourceView)->readingScrollBar(),
                              registerGrid,
                              loadButton,
                              portBox,
                              memoryStartEdit,
                              memoryView,
                              ipEdit,
                              showLineButton,
                              fillRegMemButton,
                              memoryAreaTabs,
                              pswEdit,
                              interruptLevelEdit};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void DebuggerWindow::connectControls()
{
    // Handlers change the memory-start box themselves (a tab's address), and
    // the box's value must follow every change.
    connect(memoryStartEdit, &QLineEdit::textChanged, this, &DebuggerWindow::memoryStartChanged);
    // Return in the memory-start box loads, as the Load button beside it
    // does, and only while that is enabled.
    connect(memoryStartEdit, &QLineEdit::returnPressed, loadButton, &QPushButton::click);
    // The grid's selected row and the view's current row follow each other.
    connect(m_sourceGridModel, &SourceGridModel::selectedRowChanged, this,
            &DebuggerWindow::showSelectedRow);
    connect(sourceView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_sourceGrid.selectRow(current.row() + 1);
            });
}

void DebuggerWindow::showSelectedRow(int row)
{
    if (row < 1 || row > m_sourceGridModel->rowCount())
        return;
    const QModelIndex index = m_sourceGridModel->index(row - 1, 0);
    if (sourceView->currentIndex().row() != index.row())
        sourceView->setCurrentIndex(index);
    sourceView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
    sourceView->scrollTo(index);
}

QString DebuggerWindow::panelText(StatusPanel panel) const
{
    return statusPanels[panel]->text();
}

void DebuggerWindow::setPanelText(StatusPanel panel, const QString& text)
{
    statusPanels[panel]->setText(text);
}

void DebuggerWindow::openModule()
{
    m_moduleOpener.open(std::nullopt);
}

void DebuggerWindow::toggleConnection()
{
    m_connectController.toggle();
}

// Exit: the breakpoints planted come out of the program first, then the link
// closes and the program ends.
void DebuggerWindow::exitDebugger()
{
    const auto exit = [this] {
        saveLayout();
        if (m_link.TargetOpen)
            m_link.CloseTarget();
        m_host.Terminate();
    };
    if (takeOutBreakpointsBeforeClosing(QStringLiteral("Exit"), exit))
        exit();
}

bool DebuggerWindow::takeOutBreakpointsBeforeClosing(const QString& closing,
                                                     std::function<void()> then)
{
    if (!m_link.TargetOpen || !m_session.breakpointsPlanted())
        return true;
    const SessionState state = m_session.state();
    if (state == SessionState::Running || state == SessionState::StopReported) {
        const int choice = m_host.Ask(
            QStringLiteral("The program runs with breakpoints planted in it; they stay in the "
                           "program on the board when the line is closed. Break first, and they "
                           "are taken out when you %1 again.")
                .arg(closing.toLower()),
            {QStringLiteral("Break first"), closing + QStringLiteral(" anyway")});
        if (choice == 0) {
            m_session.breakProgram();
            return false;
        }
        return true;
    }
    if (!m_session.takeOutBreakpoints())
        return true;
    // An answer is still awaited before the clears: the line closes when
    // they have gone out (the poller carries on until then).
    m_afterClears = std::move(then);
    return false;
}

// Run: from the line of the instruction pointer on.
void DebuggerWindow::run()
{
    m_session.run();
}

// Single step: from the current source line to the next line the program
// reaches, over calls.
void DebuggerWindow::stepOver()
{
    // The step starts from the line of the instruction pointer.
    if (m_session.canRun())
        m_presenter.showIpLine();
    m_session.step(m_sourceGrid.selectedRow());
}

// Break: the monitor stops the program and reports where.
void DebuggerWindow::breakProgram()
{
    m_session.breakProgram();
}

// Reset application: the monitor answers with a reset report.
void DebuggerWindow::resetProgram()
{
    m_session.resetProgram();
}

void DebuggerWindow::stepInto()
{
    m_session.stepInto();
}

void DebuggerWindow::stepOut()
{
    m_session.stepOut();
}

void DebuggerWindow::stepInstruction()
{
    m_session.stepInstruction();
}

// A user breakpoint already on the line stops the program by itself.
void DebuggerWindow::runToLine()
{
    m_session.runToLine(m_sourceGrid.selectedRow());
}

void DebuggerWindow::toggleBreakpoint()
{
    m_session.toggleBreakpoint(m_sourceGrid.selectedRow());
}

// Without a board there is nobody to ask, and nothing changes.
void DebuggerWindow::loadRegisters()
{
    m_session.loadRegisters();
}

void DebuggerWindow::selectMemoryArea()
{
    m_session.selectArea(static_cast<std::size_t>(std::clamp(memoryAreaTabs->currentIndex(), 0, 3)) +
                         1);
    QString text = QString::fromStdString(IntToHexText(m_session.picture().memoryStart()));
    while (text.size() < 6)
        text.prepend(QLatin1Char('0'));
    memoryStartEdit->setText(text);
    if (m_session.state() == SessionState::Stopped || m_session.state() == SessionState::Loaded)
        loadRegisters();
}

void DebuggerWindow::memoryStartChanged()
{
    m_session.setMemoryStart(HexToInt(memoryStartEdit->text().toStdString()));
}

void DebuggerWindow::selectIpLine()
{
    m_presenter.showIpLine();
}

void DebuggerWindow::toggleDisassembly()
{
    m_programPanels->toggleDisassembly();
}

void DebuggerWindow::toggleCpuRegisters()
{
    m_programPanels->toggleCpuRegisters();
}

void DebuggerWindow::showKeys()
{
    QString text = QStringLiteral("Keys\n");
    for (const CommandEntry& entry : commandEntries()) {
        const QList<QKeySequence> keys = commandKeys(entry);
        if (keys.isEmpty())
            continue;
        QStringList names;
        for (const QKeySequence& key : keys)
            names << key.toString(QKeySequence::NativeText);
        text += QStringLiteral("\n%1\t%2")
                    .arg(names.join(QStringLiteral(", ")),
                         QString::fromUtf8(entry.text).remove(QLatin1Char('&')));
    }
    text += QStringLiteral("\n\nDouble click on a source line\tToggle breakpoint"
                           "\nReturn in the memory-start box\tLoad"
                           "\nEsc during a connect's download\tStop the download");
    m_host.ShowMessage(text);
}

void DebuggerWindow::showAbout()
{
    m_host.ShowMessage(versionText().trimmed() + QStringLiteral(
                           "\n\nA debugger for C167-family boards on a serial line: "
                           "open a module, connect, run, step and watch the program."));
}

void DebuggerWindow::openRecentModule(const QString& path)
{
    m_moduleOpener.open(path);
}

// The session reads what the monitor has sent (at most one message) and acts
// on it, and says when it must look again: as soon as an awaited answer can
// have arrived, when a pause ends, and every 100 ms otherwise.
void DebuggerWindow::pollTick()
{
    pollTimer->setEnabled(false);
    SessionEngine::TickEnd end = SessionEngine::TickEnd::Nothing;
    try {
        end = m_session.tick();
    } catch (const std::exception& error) {
        // Whatever failed, the poller goes on.
        m_host.ShowMessage(QStringLiteral("Problem: ") + QString::fromUtf8(error.what()));
    }
    if (end == SessionEngine::TickEnd::LineLost) {
        // The line went away under a connection (an adapter unplugged, the
        // board's side closed): the window goes back to the not-connected
        // state and says so once, instead of polling a dead port.
        const QString port = portBox->currentText();
        logEvent(QStringLiteral("Line lost on %1").arg(port));
        m_afterClears = nullptr;
        showNotConnected();
        m_host.ShowMessage(QStringLiteral("The connection on %1 was lost.").arg(port));
        return;
    }
    // A close that waited for the breakpoints' clears to go out.
    if (m_afterClears && (!m_session.sequenceUnderWay() || m_session.outOfStep())) {
        std::exchange(m_afterClears, nullptr)();
        return;
    }
    m_presenter.drawStateLine();
    pollTimer->setInterval(static_cast<int>(m_session.nextTickInMs()));
    // A disconnect while a message box was up leaves the timer off.
    if (m_link.TargetOpen)
        pollTimer->setEnabled(true);
}

void DebuggerWindow::reschedulePoll()
{
    if (!pollTimer->isEnabled() || !m_link.TargetOpen)
        return;
    pollTimer->setEnabled(false);
    pollTimer->setInterval(static_cast<int>(m_session.nextTickInMs()));
    pollTimer->setEnabled(true);
}

void DebuggerWindow::showNotConnected()
{
    pollTimer->setEnabled(false);
    m_link.CloseTarget();
    m_session.disconnected();
    setPanelText(kConnectionPanel, QStringLiteral("not connected"));
    m_presenter.clearCurrentLine();
}

void DebuggerWindow::fitInto(const QRect& available)
{
    if (available.isEmpty())
        return;
    // The window manager's frame is not known before the window is shown;
    // a title bar and borders of this size leave the window inside.
    const QSize frame(8, 40);
    const QSize fitting = size().boundedTo(available.size() - frame);
    if (fitting != size())
        resize(fitting);
    const QRect framed(pos(), size() + frame);
    if (framed.right() > available.right() || framed.bottom() > available.bottom())
        move(available.topLeft());
}

void DebuggerWindow::closeEvent(QCloseEvent* event)
{
    if (handlerUnderWay()) {
        // A handler is still at work (a download lets paint events through);
        // the window closes when it has ended.
        m_closeDeferred = true;
        event->ignore();
        return;
    }
    // The breakpoints planted come out of the program before the window
    // closes the line.
    if (!takeOutBreakpointsBeforeClosing(QStringLiteral("Close"), [this] { close(); })) {
        event->ignore();
        return;
    }
    saveLayout();
    event->accept();
}

void DebuggerWindow::showModuleTitle(const QString& sourcePath)
{
    setWindowTitle(QFileInfo(sourcePath).fileName() + QStringLiteral(" — ") + kCaption);
}

void DebuggerWindow::rememberModule(const QString& sourcePath)
{
    m_recentModules = withRecentModule(m_recentModules, QFileInfo(sourcePath).absoluteFilePath());
    if (m_layoutStore)
        m_layoutStore->setRecentModules(m_recentModules);
    m_commands->showRecentModules(m_recentModules);
}
