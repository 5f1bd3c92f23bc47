#pragma once

#include "cpu_registers.h"
#include "window_controls.h"

#include <QObject>

#include <cstddef>
#include <span>

class DebuggerWindow;
class QAction;
class QDockWidget;

// The CPU registers from FE00h, in the order of their addresses.
std::span<const CpuRegister> cpuRegisters();

// The panels of the program on the board, docked beside the canvas: the
// module's machine code and the CPU's own registers. Each is opened and
// closed by its command (its button, key and View menu entry, which show
// whether it is open) or by the panel's own close button.
class ProgramPanels final : public QObject
{
public:
    ProgramPanels(DebuggerWindow& window, QAction* disassemblyToggle, QAction* cpuToggle);

    QDockWidget* disassemblyPanel() const { return m_disassemblyPanel; }
    QDockWidget* cpuRegistersPanel() const { return m_cpuPanel; }

    void toggleDisassembly();
    void toggleCpuRegisters();
    // The module's image changed: an open disassembly shows the new one.
    void imageChanged();
    // The buttons and menu entries say which panels are open, also after a
    // toggle was dropped.
    void showChecks();

private:
    void disassemblyOpened(bool open);
    void cpuRegistersOpened(bool open);

    DebuggerWindow& m_window;
    QAction* m_disassemblyToggle;
    QAction* m_cpuToggle;
    QDockWidget* m_disassemblyPanel = nullptr;
    QDockWidget* m_cpuPanel = nullptr;
};
