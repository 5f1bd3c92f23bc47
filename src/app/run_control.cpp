// Run, break and reset application: one-byte commands to the monitor. None
// waits for an answer; the poller acts on what the board reports.
#include "main_window.h"

#include "monitor_io.h"

// Run: from the line of the instruction pointer on. While the program runs,
// break is the only execution control in use, and it takes the focus.
void TForm1::SpeedButton2Click()
{
    ShowLineClick();
    sendFrame(link(), monitor::runCommand());
    setSessionState(state().Stepping ? SessionState::Stepping : SessionState::Running);
    showStopReason(QStringLiteral("?"));
    clearCurrentLine();
}

// Break: the monitor stops the program and reports where.
void TForm1::SpeedButton4Click()
{
    sendFrame(link(), monitor::breakCommand());
}

// Reset application: the monitor answers with a reset report.
void TForm1::SpeedButton5Click()
{
    sendFrame(link(), monitor::resetCommand());
}
