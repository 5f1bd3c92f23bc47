// Run, break and reset application: one-byte commands to the monitor. None
// waits for an answer; the poller acts on what the board reports.
#include "main_window.h"

#include "monitor_io.h"

#include <QPushButton>
#include <QTableView>
#include <QToolButton>

namespace {

// While the program runs, break is the only execution control in use.
void enterRunningState(TForm1& form)
{
    form.SpeedButton2->setEnabled(false);
    form.SpeedButton3->setEnabled(false);
    form.SpeedButton4->setEnabled(true);
    form.SpeedButton5->setEnabled(false);
    form.LoadRegs->setEnabled(false);
    form.StringGrid1->setEnabled(false);
}

} // namespace

// Run: from the line of the instruction pointer on.
void TForm1::SpeedButton2Click()
{
    ShowLineClick();
    sendFrame(link(), monitor::runCommand());
    enterRunningState(*this);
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
