// The poller: every 100 ms it reads what the monitor on the board has sent
// (a 32-byte dump while one is awaited, a 4-byte report otherwise) and acts
// on it.
#include "poller.h"

#include "handler_scope.h"
#include "main_window.h"

#include "dump_view.h"
#include "hex_text.h"
#include "monitor_io.h"
#include "monitor_protocol.h"
#include "target_link.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <exception>

namespace {

// How a tick ends: at once when nothing came, after a pause when something
// was handled, or with the line gone.
enum class TickEnd { AtOnce, AfterPause, LineLost };

constexpr int kPauseMs = 50;

// A reading whose dump has not come by its deadline is given up, so the
// bytes after it are read as reports again; the person is told which part
// of the picture is missing.
void giveUpReading(TForm1& form, MonitorSession::QuietOutcome outcome)
{
    switch (outcome) {
    case MonitorSession::QuietOutcome::StillWaiting:
        break;
    case MonitorSession::QuietOutcome::GaveUpRegisters:
        form.host().ShowMessage(
            QStringLiteral("The board did not send its registers; the reading was given up."));
        break;
    case MonitorSession::QuietOutcome::GaveUpMemory:
        form.host().ShowMessage(
            QStringLiteral("The board did not send the memory at %1; the reading was given up.")
                .arg(QString::fromStdString(areaAddressText(form.state().RequestedMemory))));
        break;
    }
}

TickEnd receiveDump(TForm1& form)
{
    TargetLink& link = form.link();
    WindowState& state = form.state();
    const std::int32_t n = link.ReceiveWaitingBytes(monitor::kDumpSize);
    if (link.lineGone())
        return TickEnd::LineLost;
    if (n == 0) {
        giveUpReading(form, state.noteQuietDumpTick());
        return TickEnd::AtOnce;
    }
    state.noteDumpBytes();
    if (n < static_cast<std::int32_t>(monitor::kDumpSize)) {
        // Dropped; both flags stay, so the next tick reads a dump again.
        form.host().ShowMessage(QStringLiteral("Weniger als 32 Bytes"));
        return TickEnd::AfterPause;
    }
    if (state.WaitingForRegs) {
        state.registersArrived();
        form.FillRegMemClick();
        const std::int32_t address = HexToInt(form.Edit1->text().toStdString());
        form.host().Sleep(kPauseMs);
        sendFrame(link, monitor::memoryDumpRequest(address));
        state.memoryRequested(address);
    } else {
        state.memoryArrived();
        form.FillRegMemClick();
    }
    return TickEnd::AfterPause;
}

void actOnStop(TForm1& form, const monitor::Report& report)
{
    form.Edit2->setText(QString::fromStdString(IntToHexText(report.stopAddress)));
    form.ShowLineClick();
    form.showStopReason(
        QString::fromLatin1(report.reason.data(), static_cast<qsizetype>(report.reason.size())));
    if (report.asksForPsw) {
        // Stopped: break is off, and the picture is on its way.
        form.setSessionState(SessionState::StopReported);
        if (!form.state().PswRequested)
            form.RequestPsw();
    }
}

// Each "B" report belongs to the oldest set-breakpoint command still
// waiting for one.
void actOnSavedWord(TForm1& form, std::uint16_t word)
{
    WindowState& state = form.state();
    const SavedWordQueue::Outcome outcome = state.PendingSavedWords.take();
    switch (outcome.kind) {
    case SavedWordQueue::Outcome::Kind::Unmatched:
        form.host().ShowMessage(QStringLiteral("no breakpoint!"));
        break;
    case SavedWordQueue::Outcome::Kind::Stored:
        state.Breakpoints[outcome.entry].SavedWord = word;
        state.Breakpoints[outcome.entry].WordReported = true;
        state.BreakReported = true;
        break;
    case SavedWordQueue::Outcome::Kind::SendClear:
        // Cleared before the word came: the board gets it back now.
        sendFrame(form.link(), monitor::clearBreakpointCommand(outcome.address, word));
        break;
    }
}

// The stop's PSW is in (or given up): a step under way ends, and the
// registers and memory are asked for.
void carryOnAfterStop(TForm1& form)
{
    if (form.state().Stepping) {
        // The step's second phase waits for the board, and the poller's
        // ticks must run inside that wait.
        form.Timer1->setEnabled(true);
        form.SpeedButton3Click();
    }
    form.LoadRegsClick();
}

void actOnPsw(TForm1& form, std::uint16_t psw)
{
    form.state().pswArrived();
    form.Edit3->setText(QString::fromStdString(monitor::pswFlagText(psw, form.state().PswLetters)));
    form.Edit4->setText(QString::number(monitor::interruptLevel(psw)));
    carryOnAfterStop(form);
}

// The program starts afresh: nothing shown of its run so far holds.
void actOnReset(TForm1& form)
{
    const std::string& start = form.state().MainStartAddr;
    const std::int32_t address = HexToInt(start);
    form.clearProgramPicture();
    form.Edit2->setText(QString::fromStdString(start));
    sendFrame(form.link(), monitor::startAddressCommand(address));
    form.showStopReason(QStringLiteral("Reset"));
    form.ShowLineClick();
}

void actOnReport(TForm1& form, const monitor::Report& report)
{
    switch (report.kind) {
    case monitor::ReportKind::Stop:
        actOnStop(form, report);
        break;
    case monitor::ReportKind::SavedWord:
        actOnSavedWord(form, report.savedWord);
        break;
    case monitor::ReportKind::Psw:
        actOnPsw(form, report.psw);
        break;
    case monitor::ReportKind::Reset:
        actOnReset(form);
        break;
    case monitor::ReportKind::Unknown:
        form.host().ShowMessage(QString::fromLatin1(
            report.unknownText.data(), static_cast<qsizetype>(report.unknownText.size())));
        break;
    }
}

TickEnd receiveReport(TForm1& form)
{
    TargetLink& link = form.link();
    std::array<std::uint8_t, monitor::kReportSize> report{};
    std::size_t have = 0;
    auto append = [&](std::int32_t count) {
        for (std::int32_t i = 1; i <= count && have < report.size(); ++i)
            report[have++] = link.RxBuf[i];
    };

    const std::int32_t n = link.ReceiveWaitingBytes(monitor::kReportSize);
    if (link.lineGone())
        return TickEnd::LineLost;
    if (n == 0) {
        form.state().PendingSavedWords.noteQuietTick();
        // A PSW report that does not come: the stop is carried on without
        // it, so that a step ends and the window does not stay without
        // controls.
        if (form.state().noteQuietReportTick())
            carryOnAfterStop(form);
        return TickEnd::AtOnce;
    }
    if (n < static_cast<std::int32_t>(monitor::kReportSize)) {
        // The rest of a report that came in pieces follows shortly.
        form.host().ShowMessage(QStringLiteral("weniger als 4 Zeichen"));
        append(n);
        form.host().Sleep(kPauseMs);
        const std::int32_t rest = static_cast<std::int32_t>(monitor::kReportSize) - n;
        const std::int32_t m = link.ReceiveBytes(rest);
        if (link.lineGone())
            return TickEnd::LineLost;
        if (m < rest) {
            form.host().ShowMessage(QStringLiteral("Problem"));
            return TickEnd::AtOnce;
        }
        append(m);
    } else {
        append(n);
    }
    actOnReport(form, monitor::decodeReport(report));
    return TickEnd::AfterPause;
}

// The line went away under a connection (an adapter unplugged, the board's
// side closed): the window goes back to the not-connected state and says
// so once, instead of polling a dead port.
void loseConnection(TForm1& form)
{
    const QString port = form.ComboBox1->currentText();
    form.showNotConnected();
    form.host().ShowMessage(QStringLiteral("The connection on %1 was lost.").arg(port));
}

} // namespace

void TForm1::Timer1Timer()
{
    Timer1->setEnabled(false);
    TickEnd end = TickEnd::AtOnce;
    if (link().lineGone()) {
        end = TickEnd::LineLost;
    } else {
        try {
            end = state().readingUnderWay() ? receiveDump(*this) : receiveReport(*this);
        } catch (const std::exception& error) {
            // Whatever failed, the poller goes on.
            host().ShowMessage(QStringLiteral("Problem: ") + QString::fromUtf8(error.what()));
        }
    }
    if (end == TickEnd::LineLost) {
        loseConnection(*this);
        return;
    }
    if (end == TickEnd::AfterPause)
        host().Sleep(kPauseMs);
    // A disconnect while the tick let messages through leaves the timer off.
    if (link().TargetOpen)
        Timer1->setEnabled(true);
}

void TForm1::RequestPsw()
{
    state().pswRequested();
    sendFrame(link(), monitor::pswRequest());
}

bool readingDone(TForm1& form)
{
    return !form.state().WaitingForRegs && !form.state().WaitingForMemory;
}

bool savedWordsDone(TForm1& form)
{
    return form.state().PendingSavedWords.empty();
}

bool letPollerRunUntil(TForm1& form, const std::function<bool()>& done)
{
    // Long enough for a reading that is not coming to be given up.
    constexpr int kPasses = 20;
    HandlerScope scope(form);
    for (int pass = 0; pass < kPasses && !done(); ++pass) {
        if (!form.Timer1->isEnabled() || !form.link().TargetOpen)
            break;
        form.host().ProcessMessages();
        if (!done())
            form.host().Sleep(49);
    }
    return done();
}
