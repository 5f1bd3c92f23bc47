/*
 * Turns the session's state, the last kind of run and the stop reason into the sentences of a
 * label. stateText tests the states in a fixed order and leaves the wording of stops and runs to
 * two helpers. stopLeavesNoPicture answers from the protocol decoder instead of a list of its own.
 * Nothing is kept between calls.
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
    // The parts are only views, and a caller may pass a temporary string: it lives until the call
    // is over, and the result is a copy.
    std::string text;
    for (const std::string_view part : parts)
        text += part;
    return text;
}

// An empty reason and "?" both count as none. With "NMI" a step gives "Stopped: the step ended
// (NMI)." and a plain run "Stopped: NMI."; without a reason the run gives "Stopped."
std::string stoppedText(const StateTextInput& input)
{
    const bool noReason = input.stopReason.empty() || input.stopReason == "?";
    const std::string reason = noReason ? std::string() : joined({" (", input.stopReason, ")"});
    switch (input.lastRun) {
    case LastRun::Step:
        return joined({"Stopped: the step ended", reason, "."});
    case LastRun::RunToLine:
        return joined({"Stopped: the run to the line ended", reason, "."});
    case LastRun::Run:
        break;
    }
    return noReason ? std::string("Stopped.") : joined({"Stopped: ", input.stopReason, "."});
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

// Names the states that do not count, so a state newly added to SessionState counts as sent on
// until it is listed here.
bool programSentOn(SessionState state)
{
    return state != SessionState::NotConnected && state != SessionState::Connecting &&
           state != SessionState::Loaded && state != SessionState::StopReported &&
           state != SessionState::Stopped;
}

// The order matters: a stop without a picture must be tested before the plain texts for Loaded and
// Stopped, which would hide it. What is left at the end are the states for which programSentOn is
// true.
std::string stateText(const StateTextInput& input)
{
    const SessionState state = input.state;
    if (state == SessionState::NotConnected)
        return "Not connected.";
    if (state == SessionState::Connecting)
        return "Connecting: the program is being downloaded.";
    if (state == SessionState::StopReported)
        return joined({stoppedText(input), " Reading the registers."});
    if (state == SessionState::Loaded || state == SessionState::Stopped) {
        // A stop the monitor follows with nothing, while the program stood.
        if (input.stoppedWithoutPicture)
            return joined({"Stopped: ", input.stopReason,
                           ". Load reads the registers; run or step goes on."});
    }
    if (state == SessionState::Stopped)
        return joined({stoppedText(input), " Run or step goes on."});
    if (state == SessionState::Loaded)
        return "Connected: the program is loaded and waits for run or step.";
    // The program was sent on its way.
    if (input.stoppedWithoutPicture)
        return joined({"The program has stopped (", input.stopReason,
                       ") and the monitor waits: press break to take control, then Load."});
    return runningText(input.lastRun);
}

// The reason must match the decoder's wording exactly. A text that none of these letters yields as
// a stop gives false.
bool stopLeavesNoPicture(std::string_view reason)
{
    // The protocol's own table says which reports ask for nothing more.
    for (const char letter : {'A', 'C', 'I', 'M', 'N', 'S'}) {
        // The bytes after the letter are zero, so each reason is compared in the form the decoder
        // gives it for zeros.
        const std::array<std::uint8_t, monitor::kReportSize> report{
            static_cast<std::uint8_t>(letter), 0, 0, 0};
        const monitor::Report decoded = monitor::decodeReport(report);
        if (decoded.kind == monitor::ReportKind::Stop && decoded.reason == reason)
            return !decoded.asksForPsw;
    }
    return false;
}
