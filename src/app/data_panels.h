#pragma once

#include "data_panel.h"
#include "host.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BreakpointsPanel;
class CallStackPanel;
class DebuggerWindow;
class ListingScan;
class MemoryPanel;
class WatchesPanel;

// The panels of the program's data: watches, the memory window, the call
// stack and the breakpoints, each a dock panel shown from the View menu.
// They share the module's symbol table and declarations; the dumps the open
// ones want are planned together (one dump for addresses in the same 32
// bytes, in the order the panels want them) and handed to the session,
// which reads them after every stop's reading and on Load. An opened panel
// or another address is read at once while the program stands.
class DataPanels final : public QObject
{
public:
    explicit DataPanels(DebuggerWindow& window);
    ~DataPanels() override;

    // A module was opened: its listing's scan, or nothing without one.
    void moduleOpened(const ListingScan* scan);
    const ModuleData& module() const { return m_module; }
    // Draws the open panels from the session's snapshot.
    void draw(const SessionSnapshot& snapshot);

    WatchesPanel& watches() const { return *m_watches; }
    MemoryPanel& memory() const { return *m_memory; }
    CallStackPanel& callStack() const { return *m_callStack; }
    BreakpointsPanel& breakpoints() const { return *m_breakpoints; }

    // The dumps handed to the session last.
    const std::vector<std::int32_t>& plannedStarts() const { return m_starts; }
    std::size_t plannedStackDumps() const { return m_stackDumps; }

private:
    void add(DataPanel* panel, Qt::DockWidgetArea area);
    // Plans the open panels' dumps; when they changed and `readNow`, they
    // are read at once while the program stands. True when they changed.
    bool plan(bool readNow);
    void replanLater();
    void goToLine(int line);

    DebuggerWindow& m_window;
    ModuleData m_module;
    WatchesPanel* m_watches = nullptr;
    MemoryPanel* m_memory = nullptr;
    CallStackPanel* m_callStack = nullptr;
    BreakpointsPanel* m_breakpoints = nullptr;
    std::vector<DataPanel*> m_panels;
    std::vector<std::int32_t> m_starts;
    std::size_t m_stackDumps = 0;
    SessionSnapshot m_drawn;
    // A panel that follows a register asks for its new dumps after the
    // drawing, not inside it.
    std::unique_ptr<PollTimer> m_replan;
};
