#pragma once

#include "window_controls.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <span>

class DebuggerWindow;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The person's commands. Each is one QAction with its keys, shared by its
// tool bar button and its menu entry.
enum class Command {
    Open,
    Exit,
    Connect,
    Run,
    Break,
    Reset,
    Step,
    StepInto,
    StepOut,
    Instruction,
    RunToLine,
    ToggleBreakpoint,
    Disassembly,
    CpuRegisters,
    Keys,
    About,
};

// The menu a command is found in.
enum class CommandMenu { File, Debug, View, Help };

// What a command is: its handler (by the name the protocol trace records
// for it, and the window's method), its menu entry and keys, and the control
// it acts as: the command is on while that control is (always, for a
// command without one).
struct CommandEntry
{
    Command command;
    const char* traceName;
    void (DebuggerWindow::*handler)();
    CommandMenu menu;
    const char* text;
    // Portable key texts, separated by ';'.
    const char* keys;
    QWidget* (*control)(const WindowControls&);
};

// Every command of the window, in the order of their menus.
std::span<const CommandEntry> commandEntries();
// The keys of `entry` as sequences.
QList<QKeySequence> commandKeys(const CommandEntry& entry);

// The handler gate and the commands' actions. Every handler a person's
// action starts comes through here, and none runs inside another: while one
// is under way (a connect's download, a message box), a click, a key or an
// assistive tool's "press" that would start another is dropped. Each such
// handler is announced to the host for the trace, a key with its sequence
// first.
class WindowCommands final : public QObject
{
public:
    explicit WindowCommands(DebuggerWindow& window);

    QAction* action(Command command) const;
    // The menu bar with every command: File (with the recent modules), Debug,
    // View (the panels, added by DebuggerWindow::addPanel) and Help.
    void createMenus(QMenuBar& bar);
    QMenu* viewMenu() const { return m_viewMenu; }
    QMenu* recentMenu() const { return m_recentMenu; }
    // Runs `handler` as a person's action named `traceName` (with `detail`
    // for the trace), unless another handler is under way.
    void runGated(const char* traceName, void (DebuggerWindow::*handler)());
    void runGated(const char* traceName, const std::function<void()>& handler,
                  const QString& detail = {});
    // The File menu's recent modules, newest first.
    void showRecentModules(const QStringList& modules);
    // Runs the command as its key `key` does, or as a click where `key` is
    // empty.
    void carryOut(const CommandEntry& entry, const QKeySequence& key = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectControls();
    void createSourceMenu();

    DebuggerWindow& m_window;
    QList<QAction*> m_actions;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
};
