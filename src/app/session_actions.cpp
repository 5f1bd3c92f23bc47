// The person's actions on the program on the board, and the poller's tick:
// each hands its work to the session and returns; the session answers by
// asking the window to draw what it holds.
#include "main_window.h"

#include "target_link.h"

#include <QComboBox>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace {

// The line went away under a connection (an adapter unplugged, the board's
// side closed): the window goes back to the not-connected state and says
// so once, instead of polling a dead port.
void loseConnection(TForm1& form)
{
    const QString port = form.portBox->currentText();
    form.showNotConnected();
    form.host().ShowMessage(QStringLiteral("The connection on %1 was lost.").arg(port));
}

} // namespace

// The poller: every 100 ms the session reads what the monitor has sent (at
// most one message) and acts on it; after a tick that read something the
// next one comes a pause later.
void TForm1::Timer1Timer()
{
    pollTimer->setEnabled(false);
    SessionEngine::TickEnd end = SessionEngine::TickEnd::AtOnce;
    try {
        end = session().tick();
    } catch (const std::exception& error) {
        // Whatever failed, the poller goes on.
        host().ShowMessage(QStringLiteral("Problem: ") + QString::fromUtf8(error.what()));
    }
    if (end == SessionEngine::TickEnd::LineLost) {
        loseConnection(*this);
        return;
    }
    // A tick that read something puts the next one off by the pause; the
    // window takes clicks and paints meanwhile instead of sleeping. While a
    // request waits out its pause, the next tick comes when it is over.
    int nextTickMs = SessionEngine::kTickMs;
    if (end == SessionEngine::TickEnd::AfterPause)
        nextTickMs += SessionEngine::kPauseMs;
    else if (end == SessionEngine::TickEnd::Paused)
        nextTickMs = static_cast<int>(std::max<std::int64_t>(session().pauseLeftMs(), 1));
    pollTimer->setInterval(nextTickMs);
    // A disconnect while a message box was up leaves the timer off.
    if (link().TargetOpen)
        pollTimer->setEnabled(true);
}

// Double click on a source line: set or clear the breakpoint at its address.
void TForm1::StringGrid1DblClick()
{
    session().toggleBreakpoint(sourceGrid().selectedRow());
}

// Run: from the line of the instruction pointer on.
void TForm1::SpeedButton2Click()
{
    session().run();
}

// Single step: from the current source line to the next one by address.
void TForm1::SpeedButton3Click()
{
    session().step();
}

// Break: the monitor stops the program and reports where.
void TForm1::SpeedButton4Click()
{
    session().breakProgram();
}

// Reset application: the monitor answers with a reset report.
void TForm1::SpeedButton5Click()
{
    session().resetProgram();
}

// Run to the selected line: a step whose temporary breakpoint stands on that
// line rather than the next one. A user breakpoint already on the line stops
// the program by itself.
void TForm1::RunToLineClick()
{
    session().runToLine(sourceGrid().selectedRow());
}
