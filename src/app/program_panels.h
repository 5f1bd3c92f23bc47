#pragma once

#include "window_controls.h"

#include <QObject>

#include <cstddef>
#include <span>

class ProgramImage;
class QSize;
class QWidget;
class SessionEngine;
class SourceGrid;
class SourceGridModel;

// The CPU registers from FE00h, in the order of their addresses; the word at
// FE0Ah is none of them.
struct CpuRegister
{
    const char* name;
    std::size_t index; // of the word in the dump at FE00h
};
std::span<const CpuRegister> cpuRegisters();

// The panels of the program on the board beside the source grid: the
// module's machine code and the CPU's own registers, each shown or hidden
// by its command.
class ProgramPanels final : public QObject
{
public:
    ProgramPanels(QWidget& canvas, WindowControls& controls, SessionEngine& session,
                  const ProgramImage& image, SourceGrid& grid, SourceGridModel& gridModel);

    void toggleDisassembly();
    void toggleCpuRegisters();
    // The module's image changed: a shown disassembly shows the new one.
    void imageChanged();
    // Puts the panel beside the source grid as the canvas placed it, when
    // one of its parts is shown.
    void place();

private:
    WindowControls& m_controls;
    SessionEngine& m_session;
    const ProgramImage& m_image;
    SourceGrid& m_grid;
    QWidget* m_sidePanel = nullptr;
};
