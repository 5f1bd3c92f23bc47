#include "stop_reading.h"

#include "hex_text.h"

#include <string>
#include <utility>

void StopReading::actOnReport(const monitor::Report& report)
{
    switch (report.kind) {
    case monitor::ReportKind::Stop:
        m_queue.inTurn([&] { stopped(report); });
        break;
    case monitor::ReportKind::SavedWord:
        // No set awaits it: a stray report, which must not be taken for one.
        m_say("no breakpoint!");
        break;
    case monitor::ReportKind::Psw:
        // A PSW nobody asked for: the picture is read all the same.
        m_queue.inTurn([&] {
            m_picture.setPsw(report.psw);
            carryOnAfterStop();
        });
        break;
    case monitor::ReportKind::Reset:
        m_queue.inTurn([&] { reset(); });
        break;
    case monitor::ReportKind::Unknown:
        m_say(report.unknownText);
        break;
    }
}

void StopReading::stopped(const monitor::Report& report)
{
    // Outside a step, the person saw the picture before this stop.
    if (!m_steps.stepping())
        m_picture.actionStarts();
    const StopReason reason = stopReasonOfLetter(report.letter);
    m_note("Stopped: " + std::string(stopReasonText(reason)) + " at " +
           IntToHexText(report.stopAddress));
    if (!report.asksForPsw) {
        m_picture.stopped(report.stopAddress, reason, true);
        return;
    }
    m_picture.stopped(report.stopAddress, reason, false);
    // Stopped: break is off, and the picture is on its way. A second stop
    // report meanwhile (a break that crossed the stop on the line) asks for
    // no second PSW, whose report would land in the register dump.
    m_state = SessionState::StopReported;
    if (m_picture.pswAwaited())
        return;
    m_picture.queuePsw([this] { carryOnAfterStop(); });
}

// The stop's PSW is in (or given up): a step under way ends, and the
// registers and memory are read.
void StopReading::carryOnAfterStop()
{
    const bool wasStepping = m_steps.stepping();
    const bool followOn = m_steps.stopped();
    if (wasStepping && !followOn && m_steps.lastStopCause() != StopCause::Other)
        m_note("The step ended at " + IntToHexText(m_picture.ip()));
    m_picture.queueReading();
    m_state = SessionState::Stopped;
    if (followOn) {
        RequestQueue::Request next;
        next.act = [this] { m_steps.followOn(); };
        m_queue.enqueue(std::move(next));
    }
}

// The program starts afresh: nothing shown of its run so far holds.
void StopReading::reset()
{
    m_picture.reset();
    m_note("Reset: the program starts again at " + IntToHexText(m_picture.ip()));
    RequestQueue::Request request;
    request.bytes = monitor::startAddressCommand(m_picture.ip());
    m_queue.enqueue(std::move(request));
}
