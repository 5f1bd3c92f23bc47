#pragma once

#include "monitor_protocol.h"
#include "program_picture.h"
#include "request_queue.h"
#include "session_snapshot.h"
#include "step_controller.h"

#include <functional>
#include <string>

// What the monitor reports of its own accord, and the reading that follows a
// stop: the stop report shows where and why the program stopped and asks
// for the PSW; once the PSW is in (or given up) a step under way ends and
// the registers and memory are read. A reset report shows the start address
// and sends it back to the board.
class StopReading
{
public:
    using Say = std::function<void(const std::string& text)>;

    // `say` tells the person, `note` tells the window's log.
    StopReading(SessionState& state, RequestQueue& queue, ProgramPicture& picture,
                StepController& steps, Say say, Say note)
        : m_state(state), m_queue(queue), m_picture(picture), m_steps(steps),
          m_say(std::move(say)), m_note(std::move(note))
    {
    }

    // A report that no request awaited.
    void actOnReport(const monitor::Report& report);

private:
    void stopped(const monitor::Report& report);
    void carryOnAfterStop();
    void reset();

    SessionState& m_state;
    RequestQueue& m_queue;
    ProgramPicture& m_picture;
    StepController& m_steps;
    Say m_say;
    Say m_note;
};
