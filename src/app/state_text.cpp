/*
 * Builds the state label's sentence from the session state, the stop reason and the kind of the
 * last run. stateText takes the sentence from stateTextAlone, which tests the states in order and
 * leaves the wording of stops and runs to helpers, then adds what the board is awaited for.
 * Nothing is kept between calls, so equal input gives equal text. The remaining functions classify
 * session states, stop causes and stop reasons for callers.
 */
#include "state_text.h"

#include "monitor_protocol.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace {

// The parts one after the other. Appending keeps GCC 12's optimiser from
// warning (-Wrestrict) about the insert at the front that a text literal
// added to a temporary string makes.
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text += part;
    return text;
}

// An empty reason or "?" counts as none, and the standing reason is then dropped too. With "Break"
// after a standing "Invalid index", a step gives "Stopped: the step ended (Break after Invalid
// index)." and a plain run "Stopped: Break after Invalid index."
std::string stoppedText(const StateTextInput& input, std::string_view standingReason)
{
    const bool noReason = input.stopReason.empty() || input.stopReason == "?";
    const std::string why =
        standingReason.empty() ? std::string(input.stopReason)
                               : joined({input.stopReason, " after ", standingReason});
    const std::string reason = noReason ? std::string() : joined({" (", why, ")"});
    switch (input.lastRun) {
    case LastRun::Step:
        return joined({"Stopped: the step ended", reason, "."});
    case LastRun::RunToLine:
        return joined({"Stopped: the run to the line ended", reason, "."});
    case LastRun::Run:
        break;
    }
    return noReason ? std::string("Stopped.") : joined({"Stopped: ", why, "."});
}

std::string waitingText(const StateTextMore& more)
{
    // Whole tenths, cut off and not rounded: 2370 ms gives 23, shown as "2.3 s".
    const std::int64_t tenths = more.awaitedMs / 100;
    return joined({" Waiting for the board: ", more.awaiting, " (", std::to_string(tenths / 10),
                   ".", std::to_string(tenths % 10), " s)."});
}

std::string runningText(LastRun lastRun)
{
    switch (lastRun) {
    case LastRun::Step:
        return "Running: a step to the next line; break stops it.";
    case LastRun::RunToLine:
        return "Running to the selected line; break stops it.";
    case LastRun::Run:
        break;
    }
    return "Running; break stops the program.";
}

} // namespace

// Declared ahead because stateText calls it before its definition.
std::string stateTextAlone(const StateTextInput& input, std::string_view standingReason);

// Lists the states that are not under way, so a state added to SessionState counts as sent on
// until it is named here.
bool programSentOn(SessionState state)
{
    return state != SessionState::NotConnected && state != SessionState::Connecting &&
           state != SessionState::Loaded && state != SessionState::StopReported &&
           state != SessionState::Stopped;
}

LastRun lastRunOf(StopCause cause)
{
    switch (cause) {
    case StopCause::Step:
    case StopCause::StepInto:
    case StopCause::StepOut:
    case StopCause::Instruction:
        return LastRun::Step;
    case StopCause::RunToLine:
        return LastRun::RunToLine;
    case StopCause::Other:
        break;
    }
    return LastRun::Run;
}

std::string stateText(const StateTextInput& input, const StateTextMore& more)
{
    std::string text = stateTextAlone(input, more.standingReason);
    if (!more.awaiting.empty())
        text += waitingText(more);
    return text;
}

// The order of the tests matters: a reported stop is worded before stoppedWithoutPicture is looked
// at, and that flag must come before the plain Stopped and Loaded texts, which would otherwise
// hide it.
std::string stateTextAlone(const StateTextInput& input, std::string_view standingReason)
{
    const SessionState state = input.state;
    if (state == SessionState::NotConnected)
        return "Not connected.";
    if (state == SessionState::Connecting)
        return "Connecting: the program is being downloaded.";
    if (state == SessionState::StopReported)
        return joined({stoppedText(input, standingReason), " Reading the registers."});
    if (state == SessionState::Loaded || state == SessionState::Stopped) {
        // A stop the monitor follows with nothing, while the program stood.
        if (input.stoppedWithoutPicture)
            return joined({"Stopped: ", input.stopReason,
                           ". Load reads the registers; run or step goes on."});
    }
    if (state == SessionState::Stopped)
        return joined({stoppedText(input, standingReason), " Run or step goes on."});
    if (state == SessionState::Loaded)
        return "Connected: the program is loaded and waits for run or step.";
    // The program was sent on its way.
    if (input.stoppedWithoutPicture)
        return joined({"The program has stopped (", input.stopReason,
                       ") and the monitor waits: press break to take control, then Load."});
    return runningText(input.lastRun);
}

bool stopLeavesNoPicture(std::string_view reason)
{
    // The protocol's own table says which reports ask for nothing more.
    for (const char letter : {'A', 'C', 'I', 'M', 'N', 'S'}) {
        // Only the letter is set; the other bytes stay zero, as the reason and the PSW flag are
        // looked up per letter.
        const std::array<std::uint8_t, monitor::kReportSize> report{
            static_cast<std::uint8_t>(letter), 0, 0, 0};
        const monitor::Report decoded = monitor::decodeReport(report);
        if (decoded.kind == monitor::ReportKind::Stop && decoded.reason == reason)
            return !decoded.asksForPsw;
    }
    // A reason that matches none of these letters' stop reports counts as one with a picture.
    return false;
}
