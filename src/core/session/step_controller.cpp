#include "step_controller.h"

#include "line_map.h"
#include "program_image.h"
#include "step_planner.h"

#include <algorithm>
#include <utility>

StepController::StepController(RequestQueue& queue, BreakpointPlanting& breakpoints,
                               BreakpointList& list, ProgramPicture& picture, Say say,
                               std::function<void()> queueRun)
    : m_queue(queue), m_breakpoints(breakpoints), m_list(list), m_picture(picture),
      m_say(std::move(say)), m_queueRun(std::move(queueRun))
{
}

bool StepController::followsProgram() const
{
    return m_image && !m_image->empty();
}

std::int32_t StepController::addressOfRow(int row) const
{
    return m_lines ? m_lines->addressOfRow(row) : 0;
}

int StepController::rowAt(std::int32_t address) const
{
    return m_lines ? m_lines->firstRowAt(address) : 0;
}

void StepController::reset()
{
    m_stepping = false;
    m_stopAddress = 0;
    m_temporaries.clear();
    m_liftedRow = 0;
    m_liftedAddress = 0;
    m_followOnsLeft = 0;
    m_followKind = StopCause::Other;
    m_lastStopCause = StopCause::Other;
    m_stack.reset();
}

// --- A step over a line and a run to a line ----------------------------------

void StepController::step(int selectedRow)
{
    m_picture.showIpLine();
    // With the module's machine code at hand the step follows the program
    // out of the line whichever way it goes; without it, to the next line
    // by address.
    const std::int32_t at = ip();
    if (m_image && at > 0 && m_image->covers(static_cast<std::uint32_t>(at))) {
        m_followKind = StopCause::Step;
        m_followOnsLeft = 0;
        startFollowing(StopCause::Step);
        return;
    }
    startLineStep(selectedRow, false);
}

void StepController::runToLine(int row)
{
    const std::int32_t address = addressOfRow(row);
    if (address == 0)
        return;
    if (m_breakpoints.find(address) == 0 && m_breakpoints.freeEntries() == 0) {
        m_say("All " + std::to_string(kBreakpointCount) +
              " breakpoints are in use; clear one to run to this line.");
        return;
    }
    startLineStep(row, true);
}

// Lifts a breakpoint of the person's on the current line, plants one on the
// next line with code, and runs. Run to a line plants it on `row` itself and
// lifts nothing.
void StepController::startLineStep(int row, bool toLine)
{
    m_followKind = toLine ? StopCause::RunToLine : StopCause::Step;
    m_followOnsLeft = 0;
    m_stepping = true;
    m_runCause = m_followKind;
    m_liftedRow = 0;
    m_liftedAddress = 0;
    m_stopAddress = 0;
    const std::int32_t address = addressOfRow(row);
    std::optional<int> target;
    if (toLine) {
        target = row;
    } else {
        if (m_breakpoints.find(address) != 0 && m_list.find(address)) {
            // The mark stands on this row or a later one of the same address.
            // Without one, the breakpoint is lifted from this row and comes
            // back on it.
            const int rows = m_lines ? m_lines->rowCount() : 0;
            row = m_list.markedRowFrom(row, rows).value_or(row);
            m_liftedRow = row;
            m_liftedAddress = address;
            m_list.lift(address);
        }
        // A line without code starts the search for the next line at
        // address 0: the step goes to the next line that has code.
        if (m_lines)
            target = m_lines->nextRowAbove(row, address);
    }
    std::vector<std::int32_t> planted;
    if (target) {
        const std::int32_t targetAddress = addressOfRow(*target);
        if (m_breakpoints.find(targetAddress) == 0) {
            m_stopAddress = targetAddress;
            if (m_list.addTemporary(*target, targetAddress))
                planted.push_back(targetAddress);
            else
                m_say("Kein Wert 2!");
        }
    }
    runWhenPlanted(std::move(planted));
}

// --- The steps that follow the program ----------------------------------------

void StepController::beginFollowing(StopCause kind, int followOns)
{
    m_followKind = kind;
    m_followOnsLeft = followOns;
    startFollowing(kind);
}

void StepController::startFollowing(StopCause kind)
{
    if (!followsProgram()) {
        m_say("The module's machine code (its .hex) is not known; this step needs it.");
        return;
    }
    m_picture.showIpLine();
    const auto at = static_cast<std::uint32_t>(ip());
    bool needStack = false;
    if (kind == StopCause::Instruction) {
        needStack = step_plan::needsStack(*m_image, at, 0);
    } else if (kind == StopCause::Step || kind == StopCause::StepInto) {
        const LineMap empty;
        const step_plan::LineSpan span =
            step_plan::lineAround(m_lines ? *m_lines : empty, m_image, at);
        needStack = step_plan::needsStack(*m_image, at, span.end);
    }
    m_stepping = true;
    m_runCause = kind;
    // What the ways out depend on is read first: the CPU registers for SP,
    // then the words on the stack.
    if (needStack)
        m_picture.queueDump(kCpuRegistersAddress, "the CPU registers", [this](const Dump& cpu) {
            m_picture.storeCpu(cpu);
            // The stack lies in segment 0 at SP, as the CPU addresses it.
            m_picture.queueDump(dumpWord(cpu, kSpIndex), "the stack",
                                [this](const Dump& stack) { m_stack = stack; });
        });
    RequestQueue::Request plan;
    plan.act = [this, kind] { planFollowing(kind); };
    m_queue.enqueue(std::move(plan));
}

void StepController::planFollowing(StopCause kind)
{
    const auto at = static_cast<std::uint32_t>(ip());
    const LineMap empty;
    const LineMap& lines = m_lines ? *m_lines : empty;
    step_plan::Machine machine{m_picture.registers().dump, m_stack};
    step_plan::Plan plan;
    switch (kind) {
    case StopCause::Instruction:
        plan = step_plan::waysOut(*m_image, machine, at, 0, 0, true);
        break;
    case StopCause::Step:
    case StopCause::StepInto:
        plan = step_plan::lineStep(lines, *m_image, machine, at, kind == StopCause::StepInto);
        break;
    case StopCause::StepOut:
        plan = step_plan::returnsReachable(*m_image, at);
        if (plan.known() && plan.targets.size() == 1 &&
            plan.targets[0] == static_cast<std::int32_t>(at)) {
            // Standing on the return already: one instruction is the step.
            m_followKind = StopCause::StepOut;
            m_followOnsLeft = 0;
            planFollowing(StopCause::Instruction);
            return;
        }
        break;
    default:
        break;
    }
    if (!plan.known())
        m_say(plan.problem);
    if (!plan.known() || !plantAndRun(plan.targets, static_cast<std::int32_t>(at))) {
        m_stepping = false;
        m_followOnsLeft = 0;
    }
}

bool StepController::plantAndRun(const std::vector<std::int32_t>& addresses, std::int32_t at)
{
    std::vector<std::int32_t> wanted;
    for (const std::int32_t address : addresses)
        if (address != 0 && address != at &&
            std::find(wanted.begin(), wanted.end(), address) == wanted.end())
            wanted.push_back(address);
    std::size_t needed = 0;
    for (const std::int32_t address : wanted)
        needed += m_breakpoints.find(address) == 0;
    std::size_t free = m_breakpoints.freeEntries();
    if (m_breakpoints.find(at) != 0)
        ++free; // the breakpoint on the IP is lifted for the step
    if (needed > free) {
        m_say("This step needs " + std::to_string(needed) + " temporary breakpoints, but only " +
              std::to_string(free) + " of the " + std::to_string(kBreakpointCount) +
              " entries are free: clear some breakpoints and step again. Nothing was sent.");
        return false;
    }
    m_liftedRow = 0;
    m_stopAddress = 0;
    m_liftedAddress = 0;
    if (m_breakpoints.find(at) != 0 && m_list.find(at)) {
        const std::vector<int> marked = m_list.markedRowsOf(at);
        m_liftedRow = marked.empty() ? 0 : marked.front();
        m_liftedAddress = at;
        m_list.lift(at);
    }
    std::vector<std::int32_t> planted;
    for (const std::int32_t address : wanted) {
        if (m_breakpoints.find(address) != 0)
            continue; // a breakpoint of the person's there stops the program and stays
        if (m_stopAddress == 0)
            m_stopAddress = address;
        else
            m_temporaries.push_back(address);
        m_list.addTemporary(rowAt(address), address);
        planted.push_back(address);
    }
    runWhenPlanted(std::move(planted));
    return true;
}

void StepController::runWhenPlanted(std::vector<std::int32_t> planted)
{
    RequestQueue::Request run;
    run.act = [this, planted = std::move(planted)] {
        if (m_breakpoints.allAnswered(planted)) {
            m_queueRun();
            return;
        }
        // A set was given up (its message said so): the program is not run,
        // and what the step planted and lifted goes back as it was.
        m_lastStopCause = StopCause::Other;
        m_followOnsLeft = 0;
        finish();
    };
    m_queue.enqueue(std::move(run));
}

// --- After the stop -------------------------------------------------------------

bool StepController::stopped()
{
    m_lastStopCause = StopCause::Other;
    if (!m_stepping)
        return false;
    const std::int32_t at = ip();
    const bool atOwnBreakpoint =
        m_picture.reason() == StopReason::Breakpoint &&
        (at == m_stopAddress ||
         std::find(m_temporaries.begin(), m_temporaries.end(), at) != m_temporaries.end());
    const StopCause kind = m_followKind;
    finish();
    bool followOn = false;
    if (atOwnBreakpoint && m_followOnsLeft > 0 && m_image) {
        const auto address = static_cast<std::uint32_t>(at);
        const c166::Instruction in = c166::decode(m_image->bytesFrom(address, 4), address);
        // A step out stands on the return: one instruction more lands in the
        // caller. A step into that came back into the middle of a line goes
        // on by instructions to a line's first one.
        followOn = (kind == StopCause::StepOut && in.returns() &&
                    m_runCause == StopCause::StepOut) ||
                   (kind == StopCause::StepInto && rowAt(at) == 0);
    }
    if (followOn) {
        --m_followOnsLeft;
        m_lastStopCause = kind;
    } else {
        m_followOnsLeft = 0;
        m_lastStopCause = kind == StopCause::Other ? m_runCause : kind;
    }
    return followOn;
}

// The temporary breakpoints go, and the lifted one comes back.
void StepController::finish()
{
    m_stepping = false;
    m_lastStopCause = m_runCause;
    for (const std::int32_t address : std::exchange(m_temporaries, {}))
        if (address != m_stopAddress)
            m_list.removeTemporary(address);
    if (m_stopAddress != 0) {
        if (m_list.isTemporary(m_stopAddress))
            m_list.removeTemporary(m_stopAddress);
        else if (m_breakpoints.freeEntries() == 0)
            m_say("too many breakpoints!");
        m_stopAddress = 0;
    }
    m_liftedRow = 0;
    if (const std::int32_t address = std::exchange(m_liftedAddress, 0)) {
        if (m_breakpoints.find(address) != 0)
            m_say("breakpoint not deleted!"); // planted again meanwhile: it stays
        else if (!m_list.plantAgain(address))
            m_say("Kein Wert 1!");
    }
}
