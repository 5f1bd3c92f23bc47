#include "window_commands.h"

#include "debugger_window.h"
#include "handler_scope.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>

#include <utility>

namespace {

template <auto Member> QWidget* controlOf(const WindowControls& controls)
{
    return controls.*Member;
}

using W = DebuggerWindow;
const CommandSpec kCommands[] = {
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

const CommandSpec& specOf(Command command)
{
    for (const CommandSpec& spec : kCommands)
        if (spec.command == command)
            return spec;
    Q_UNREACHABLE();
}

} // namespace

std::span<const CommandSpec> commandSpecs()
{
    return kCommands;
}

QList<QKeySequence> commandKeys(const CommandSpec& spec)
{
    QList<QKeySequence> keys;
    for (const QString& text : QString::fromUtf8(spec.keys).split(u';', Qt::SkipEmptyParts))
        keys << QKeySequence::fromString(text, QKeySequence::PortableText);
    return keys;
}

WindowCommands::WindowCommands(DebuggerWindow& window) : QObject(&window), m_window(window)
{
    for (const CommandSpec& spec : kCommands) {
        auto* action = new CommandAction(QString::fromUtf8(spec.text), &window);
        action->setObjectName(QStringLiteral("Action") + QLatin1String(spec.traceName));
        action->setShortcuts(commandKeys(spec));
        action->setShortcutContext(Qt::WindowShortcut);
        // A held key repeats: while the handler it started is under way, the
        // repeats are dropped.
        action->setAutoRepeat(false);
        // The command is on while its control is.
        QWidget* control = spec.control(window);
        action->setEnabled(control->isEnabled());
        control->installEventFilter(this);
        connect(action, &QAction::triggered, this,
                [this, &spec, action] { carryOut(spec, action->key()); });
        window.addAction(action);
        m_actions << action;
    }
    connectControls();
    createSourceMenu();
}

QAction* WindowCommands::action(Command command) const
{
    return m_actions.value(&specOf(command) - std::begin(kCommands));
}

void WindowCommands::runGated(const char* traceName, void (DebuggerWindow::*handler)())
{
    if (m_window.handlerUnderWay())
        return;
    HandlerScope scope(m_window);
    HandlerScope::announce(m_window, traceName);
    (m_window.*handler)();
}

void WindowCommands::carryOut(const CommandSpec& spec, const QKeySequence& key)
{
    if (!key.isEmpty()) {
        if (!spec.control(m_window)->isEnabled() || m_window.handlerUnderWay())
            return;
        HandlerScope::announce(m_window, "Key", key.toString(QKeySequence::PortableText));
    }
    runGated(spec.traceName, spec.handler);
}

bool WindowCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        for (const CommandSpec& spec : kCommands)
            if (spec.control(m_window) == watched)
                action(spec.command)->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
    return QObject::eventFilter(watched, event);
}

void WindowCommands::connectControls()
{
    const WindowControls& c = m_window;
    auto click = [this](QToolButton* button, Command command) {
        connect(button, &QToolButton::clicked, this,
                [this, command] { carryOut(specOf(command)); });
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
            [this] { carryOut(specOf(Command::ToggleBreakpoint)); });
    connect(c.showLineButton, &QPushButton::clicked, this,
            [this] { runGated("ShowLineClick", &DebuggerWindow::selectIpLine); });
    connect(c.loadButton, &QPushButton::clicked, this,
            [this] { runGated("LoadRegsClick", &DebuggerWindow::loadRegisters); });
    connect(c.memoryAreaTabs, &QTabBar::currentChanged, this,
            [this] { runGated("TabControl1Change", &DebuggerWindow::selectMemoryArea); });
}

void WindowCommands::createSourceMenu()
{
    // The source grid's context menu: run to the line under the pointer.
    QTableView* view = m_window.sourceView;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        const QModelIndex index = view->indexAt(at);
        if (!index.isValid() || m_window.handlerUnderWay())
            return;
        m_window.sourceGrid().selectRow(index.row() + 1);
        QMenu menu(&m_window);
        QAction* runToLine = menu.addAction(QStringLiteral("Run to this line"));
        runToLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));
        runToLine->setEnabled(m_window.stepButton->isEnabled() &&
                              m_window.sourceGrid().addressOfRow(index.row() + 1) != 0);
        if (menu.exec(view->viewport()->mapToGlobal(at)) == runToLine)
            carryOut(specOf(Command::RunToLine));
    });
}
