#pragma once

#include "session_snapshot.h"

#include <cstdint>
#include <string>
#include <string_view>

// The words of the state label: where the program and the link stand, why
// the program stopped and what the person can do next, for a reader who
// knows nothing of the monitor.

// The kind of run the program was last sent on.
enum class LastRun {
    Run,       // run (or a reset, a start)
    Step,      // a single step to the next line
    RunToLine, // a run to the selected line
};

struct StateTextInput
{
    SessionState state = SessionState::NotConnected;
    // The stop reason as the red label shows it ("?" while none stands).
    std::string_view stopReason;
    LastRun lastRun = LastRun::Run;
    // The stop reason shown is one the monitor follows with nothing more
    // ("Invalid index", "NMI"): the program stands, though a session that
    // sent it on still counts it as running, and only break takes control.
    bool stoppedWithoutPicture = false;
};

// What the state line says beyond the state itself.
struct StateTextMore
{
    // The reason of a stop that only break took control of, which stays in
    // view after the break ("Invalid index"); empty otherwise.
    std::string_view standingReason;
    // What the window waits for from the board and for how long, while an
    // answer is awaited long enough for the person to notice; empty otherwise.
    std::string_view awaiting;
    std::int64_t awaitedMs = 0;
};

// The kind of run a stop cause stands for.
LastRun lastRunOf(StopCause cause);

// True once the program was sent on its way (a run, a step, a run to a
// line) and the session has not seen it stop.
bool programSentOn(SessionState state);

// The state label's text, one or two short sentences.
std::string stateText(const StateTextInput& input, const StateTextMore& more = {});

// True for the stop reasons whose report the monitor follows with nothing,
// not even the PSW: "Invalid index" and "NMI".
bool stopLeavesNoPicture(std::string_view reason);
