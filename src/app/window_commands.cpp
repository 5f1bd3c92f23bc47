/*
 * Ties the window's commands to their keys, menu entries and buttons through one table, kCommands.
 * The constructor makes an action for each entry in table order, which lets action() find one by
 * its position. A key, a menu entry or a button ends in carryOut() and from there in runGated(),
 * which drops the call while another handler is under way, and otherwise announces the handler's
 * name and runs it. An event filter on the controls keeps each action enabled just while its
 * control is. createMenus() has to come after the constructor, as it places the actions made
 * there, and before showRecentModules(), which fills a menu it makes.
 */
#include "window_commands.h"

#include "debugger_window.h"
#include "handler_scope.h"
#include "program_panels.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>

#include <utility>

namespace {

// Turns a member of WindowControls into a plain function returning QWidget*, so that controls of
// different classes fit the same column of the table.
template <auto Member> QWidget* controlOf(const WindowControls& controls)
{
    return controls.*Member;
}

using W = DebuggerWindow;
// The order matters twice: m_actions follows it, and so do the entries within each menu. A null
// control means the command is not tied to one and its action stays enabled. Two commands may
// share a control, as Step and RunToLine do with the step button.
const CommandEntry kCommands[] = {
    {Command::Open, "SpeedButton1Click", &W::openModule, CommandMenu::File, "&Open module…",
     "Ctrl+O", &controlOf<&WindowControls::openButton>},
    {Command::Exit, "SpeedButton7Click", &W::exitDebugger, CommandMenu::File, "E&xit", "",
     &controlOf<&WindowControls::exitButton>},
    {Command::Connect, "SpeedButton6Click", &W::toggleConnection, CommandMenu::Debug,
     "&Connect to target", "", &controlOf<&WindowControls::connectButton>},
    {Command::Run, "SpeedButton2Click", &W::run, CommandMenu::Debug, "&Run", "F5",
     &controlOf<&WindowControls::runButton>},
    {Command::Break, "SpeedButton4Click", &W::breakProgram, CommandMenu::Debug, "&Break",
     "Pause;Shift+F5", &controlOf<&WindowControls::breakButton>},
    {Command::Reset, "SpeedButton5Click", &W::resetProgram, CommandMenu::Debug,
     "Reset &application", "", &controlOf<&WindowControls::resetButton>},
    {Command::Step, "SpeedButton3Click", &W::stepOver, CommandMenu::Debug, "&Step", "F10",
     &controlOf<&WindowControls::stepButton>},
    {Command::StepInto, "StepIntoClick", &W::stepInto, CommandMenu::Debug, "Step &into", "F11",
     &controlOf<&WindowControls::stepIntoButton>},
    {Command::StepOut, "StepOutClick", &W::stepOut, CommandMenu::Debug, "Step o&ut",
     "Shift+F11", &controlOf<&WindowControls::stepOutButton>},
    {Command::Instruction, "InstructionStepClick", &W::stepInstruction, CommandMenu::Debug,
     "One i&nstruction", "Ctrl+F11", &controlOf<&WindowControls::instructionStepButton>},
    {Command::RunToLine, "RunToLineClick", &W::runToLine, CommandMenu::Debug,
     "Run to the selected &line", "Ctrl+F10", &controlOf<&WindowControls::stepButton>},
    {Command::ToggleBreakpoint, "StringGrid1DblClick", &W::toggleBreakpoint, CommandMenu::Debug,
     "Toggle break&point", "F9", &controlOf<&WindowControls::sourceView>},
    {Command::Disassembly, "toggleDisassembly", &W::toggleDisassembly, CommandMenu::View,
     "&Disassembly", "Ctrl+D", &controlOf<&WindowControls::disassemblyButton>},
    {Command::CpuRegisters, "toggleCpuRegisters", &W::toggleCpuRegisters, CommandMenu::View,
     "&CPU registers", "Ctrl+R", &controlOf<&WindowControls::cpuRegistersButton>},
    {Command::Keys, "showKeys", &W::showKeys, CommandMenu::Help, "&Keys", "", nullptr},
    {Command::About, "showAbout", &W::showAbout, CommandMenu::Help, "&About", "", nullptr},
};

// An action that knows the key that triggered it: the trace tells a key
// from a click or a menu.
class CommandAction final : public QAction
{
public:
    using QAction::QAction;
    // The key of the trigger under way; empty for any other trigger.
    QKeySequence key() const { return m_key; }

protected:
    // QAction emits triggered() from within its own handling of the shortcut event, so the key is
    // set around that call and is there for the slot connected in WindowCommands. It is emptied
    // afterwards, or a later click on the menu entry would pass for a key.
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut)
            return QAction::event(event);
        m_key = static_cast<QShortcutEvent*>(event)->key();
        const bool handled = QAction::event(event);
        m_key = {};
        return handled;
    }

private:
    QKeySequence m_key;
};

// Returns the table's own element, not a copy: action() subtracts the start of the table from its
// address. Each Command needs an entry, since running off the end is undefined.
const CommandEntry& entryOf(Command command)
{
    for (const CommandEntry& entry : kCommands)
        if (entry.command == command)
            return entry;
    Q_UNREACHABLE();
}

} // namespace

std::span<const CommandEntry> commandEntries()
{
    return kCommands;
}

// "Pause;Shift+F5" gives two key sequences. An empty text gives none, because empty parts are
// skipped, and the action is then left without a shortcut.
QList<QKeySequence> commandKeys(const CommandEntry& entry)
{
    QList<QKeySequence> keys;
    for (const QString& text : QString::fromUtf8(entry.keys).split(u';', Qt::SkipEmptyParts))
        keys << QKeySequence::fromString(text, QKeySequence::PortableText);
    return keys;
}

// The window's controls must exist by now: their state is read, they get the event filter, and
// their signals are connected.
WindowCommands::WindowCommands(DebuggerWindow& window) : QObject(&window), m_window(window)
{
    for (const CommandEntry& entry : kCommands) {
        auto* action = new CommandAction(QString::fromUtf8(entry.text), &window);
        action->setObjectName(QStringLiteral("Action") + QLatin1String(entry.traceName));
        action->setShortcuts(commandKeys(entry));
        action->setShortcutContext(Qt::WindowShortcut);
        // A held key repeats: while the handler it started is under way, the
        // repeats are dropped.
        action->setAutoRepeat(false);
        // The command is on while its control is.
        if (QWidget* control = entry.control ? entry.control(window) : nullptr) {
            // The filter hears only of later changes, so the present state is copied here.
            action->setEnabled(control->isEnabled());
            control->installEventFilter(this);
        }
        if (entry.command == Command::Disassembly || entry.command == Command::CpuRegisters)
            action->setCheckable(true);
        // `entry` refers into the static table, so it outlives the connection. The key is fetched
        // during the trigger, the only time the action holds it.
        connect(action, &QAction::triggered, this,
                [this, &entry, action] { carryOut(entry, action->key()); });
        // An action works by its keys only once a widget has it. Adding it to the window makes the
        // keys work whether or not a menu holds it.
        window.addAction(action);
        m_actions << action;
    }
    connectControls();
    createSourceMenu();
}

QAction* WindowCommands::action(Command command) const
{
    return m_actions.value(&entryOf(command) - std::begin(kCommands));
}

void WindowCommands::runGated(const char* traceName, void (DebuggerWindow::*handler)())
{
    runGated(traceName, [this, handler] { (m_window.*handler)(); });
}

// A call that comes while a handler is under way, say from a message loop the handler runs, is
// dropped and not kept for later. The scope lasts until the handler has returned, and the name is
// announced before the handler starts.
void WindowCommands::runGated(const char* traceName, const std::function<void()>& handler,
                              const QString& detail)
{
    if (m_window.handlerUnderWay())
        return;
    HandlerScope scope(m_window);
    HandlerScope::announce(m_window, traceName, detail);
    handler();
}

// The menu is made anew from the list on each call. Every entry captures its own copy of the path,
// as the list may be gone when it is chosen, and the path is also the detail announced.
void WindowCommands::showRecentModules(const QStringList& modules)
{
    m_recentMenu->clear();
    for (const QString& path : modules) {
        QAction* entry = m_recentMenu->addAction(path);
        connect(entry, &QAction::triggered, this, [this, path] {
            runGated("openRecentModule", [this, path] { m_window.openRecentModule(path); }, path);
        });
    }
    if (modules.isEmpty())
        m_recentMenu->addAction(QStringLiteral("No module opened yet"))->setEnabled(false);
}

// `key` is empty for a button, a double click or a menu entry, and then only the handler's name is
// announced.
void WindowCommands::carryOut(const CommandEntry& entry, const QKeySequence& key)
{
    if (!key.isEmpty()) {
        // The checks come before the announcement, so a key that will do nothing is not announced.
        // One that will is announced ahead of its handler: F10 gives "Key" with "F10", then
        // "SpeedButton3Click".
        if ((entry.control && !entry.control(m_window)->isEnabled()) || m_window.handlerUnderWay())
            return;
        HandlerScope::announce(m_window, "Key", key.toString(QKeySequence::PortableText));
    }
    runGated(entry.traceName, entry.handler);
    // A toggle dropped while another handler was under way leaves the panel
    // as it was: its button and entry say so.
    if (entry.command == Command::Disassembly || entry.command == Command::CpuRegisters)
        m_window.programPanels().showChecks();
}

// The cast relies on the constructor installing this filter on widgets only. The event is passed
// on, so the control still handles it itself.
bool WindowCommands::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::EnabledChange) {
        // No stop at the first match, as a control can serve several commands: when the step
        // button is disabled, both Step and RunToLine go off.
        for (const CommandEntry& entry : kCommands)
            if (entry.control && entry.control(m_window) == control)
                action(entry.command)->setEnabled(control->isEnabled());
    } else if (event->type() == QEvent::ToolTipChange && control == m_window.connectButton) {
        // The menu says what the button's hint says: connect or disconnect.
        QString text = control->toolTip();
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        // A hint "disconnect" becomes the entry "&Disconnect". The ampersand makes the first
        // letter the mnemonic.
        action(Command::Connect)->setText(QLatin1Char('&') + text);
    }
    return QObject::eventFilter(watched, event);
}

void WindowCommands::createMenus(QMenuBar& bar)
{
    auto menu = [&bar](const char* title, const char* name) {
        QMenu* made = bar.addMenu(QString::fromUtf8(title));
        made->setObjectName(QLatin1String(name));
        return made;
    };
    QMenu* file = menu("&File", "FileMenu");
    QMenu* debug = menu("&Debug", "DebugMenu");
    m_viewMenu = menu("&View", "ViewMenu");
    QMenu* help = menu("&Help", "HelpMenu");
    // Indexed below by the value of CommandMenu, so the order here must be that of the enum.
    QMenu* const menus[] = {file, debug, m_viewMenu, help};
    for (const CommandEntry& entry : kCommands) {
        // The panels' entries come with the panels (DebuggerWindow::addPanel).
        if (entry.menu == CommandMenu::View)
            continue;
        QMenu* into = menus[static_cast<int>(entry.menu)];
        // Each group of commands stands apart.
        if (entry.command == Command::Exit) {
            // Made when the loop reaches Exit, which puts it between Open and Exit, with a
            // separator before Exit.
            m_recentMenu = file->addMenu(QStringLiteral("&Recent modules"));
            m_recentMenu->setObjectName(QStringLiteral("RecentMenu"));
            file->addSeparator();
        }
        if (entry.command == Command::Step || entry.command == Command::ToggleBreakpoint)
            into->addSeparator();
        // The menu holds the same action that answers the keys, so its enabled state and a changed
        // text show here with no further work.
        into->addAction(action(entry.command));
    }
}

// The controls of commands go through carryOut() with no key. The last three have no entry in the
// table, so they name their handler and go straight to runGated().
void WindowCommands::connectControls()
{
    const WindowControls& c = m_window;
    auto click = [this](QToolButton* button, Command command) {
        connect(button, &QToolButton::clicked, this,
                [this, command] { carryOut(entryOf(command)); });
    };
    click(c.openButton, Command::Open);
    click(c.exitButton, Command::Exit);
    click(c.connectButton, Command::Connect);
    click(c.runButton, Command::Run);
    click(c.breakButton, Command::Break);
    click(c.resetButton, Command::Reset);
    click(c.stepButton, Command::Step);
    click(c.stepIntoButton, Command::StepInto);
    click(c.stepOutButton, Command::StepOut);
    click(c.instructionStepButton, Command::Instruction);
    click(c.disassemblyButton, Command::Disassembly);
    click(c.cpuRegistersButton, Command::CpuRegisters);
    connect(c.sourceView, &QTableView::doubleClicked, this,
            [this] { carryOut(entryOf(Command::ToggleBreakpoint)); });
    connect(c.showLineButton, &QPushButton::clicked, this,
            [this] { runGated("ShowLineClick", &DebuggerWindow::selectIpLine); });
    connect(c.loadButton, &QPushButton::clicked, this,
            [this] { runGated("LoadRegsClick", &DebuggerWindow::loadRegisters); });
    // A tab bar emits this also when code changes the tab. If a handler does so, runGated() drops
    // the call, since that handler is still under way.
    connect(c.memoryAreaTabs, &QTabBar::currentChanged, this,
            [this] { runGated("TabControl1Change", &DebuggerWindow::selectMemoryArea); });
}

void WindowCommands::createSourceMenu()
{
    // The source grid's context menu: run to the line under the pointer.
    QTableView* view = m_window.sourceView;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as this view the position is in the viewport's coordinates. That is
    // what indexAt() takes, and why the viewport maps it to the screen below.
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        const QModelIndex index = view->indexAt(at);
        if (!index.isValid() || m_window.handlerUnderWay())
            return;
        // The model counts rows from 0 and the grid from 1: model row 4 is grid row 5. The row is
        // selected first because the command runs to the selected line.
        m_window.sourceGrid().selectRow(index.row() + 1);
        QMenu menu(&m_window);
        QAction* runToLine = menu.addAction(QStringLiteral("Run to this line"));
        runToLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));
        // This entry is made for the one menu and does not follow the shared action, so its state
        // is worked out here: stepping must be possible and the row must have an address, 0
        // standing for none.
        runToLine->setEnabled(m_window.stepButton->isEnabled() &&
                              m_window.sourceGrid().addressOfRow(index.row() + 1) != 0);
        // exec() returns null when the menu is closed without a choice, and then nothing runs.
        if (menu.exec(view->viewport()->mapToGlobal(at)) == runToLine)
            carryOut(entryOf(Command::RunToLine));
    });
}
