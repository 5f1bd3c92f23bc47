#pragma once

class DebuggerWindow;

// Connect and disconnect: the bootstrap download that brings a reset board
// up to its monitor (the files checked first, the port opened, the progress
// shown, Esc looked for), and the way back.
class ConnectController
{
public:
    explicit ConnectController(DebuggerWindow& window);
    // Connects while not connected, else disconnects.
    void toggle();

private:
    DebuggerWindow& m_window;
};
