#pragma once

#include <QString>

#include <optional>

class DebuggerWindow;

// Opening a module: the source text into the grid, the listing's addresses
// beside it (read on a thread of its own meanwhile), the module's image from
// its .hex, and the source line of its start.
class ModuleOpener
{
public:
    explicit ModuleOpener(DebuggerWindow& window);
    // Opens `path`, or the module the open dialog gives without one; a file
    // that cannot be read is told and loses nothing.
    void open(const std::optional<QString>& path);

private:
    DebuggerWindow& m_window;
};
