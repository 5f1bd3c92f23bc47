/*
 * Works out from decoded machine code where a step's temporary breakpoints belong, without talking
 * to the board or keeping state between calls. lineStep takes the line's span from lineAround,
 * collects its exits through waysOut and puts the next line's address in front. For a step out,
 * returnsReachable searches the control flow instead. needsStack has to be asked beforehand,
 * because waysOut takes return addresses from the dump in Machine and cannot fetch it.
 */
#include "step_planner.h"

#include "hex_text.h"
#include "line_map.h"
#include "program_image.h"

#include <algorithm>
#include <utility>

namespace step_plan {

namespace {

c166::Instruction decodeAt(const ProgramImage& image, std::uint32_t at)
{
    // No C166 instruction is longer than 4 bytes, so this window is enough for one at any address.
    return c166::decode(image.bytesFrom(at, 4), at);
}

std::string hex(std::uint32_t address)
{
    return IntToHexText(static_cast<std::int32_t>(address));
}

} // namespace

LineSpan lineAround(const LineMap& lines, const ProgramImage* image, std::uint32_t ip)
{
    LineSpan span;
    span.start = lines.lineStartAtOrBelow(ip);
    // Looked up before start falls back to ip: when no line lies at or below ip, the span reaches
    // up to the first line of the map.
    span.end = lines.nextLineAddressAbove(span.start);
    if (span.start == 0)
        span.start = ip;
    if (span.end == 0 && image) {
        span.end = ip;
        for (int count = 0; count < kWalkLimit; ++count) {
            const c166::Instruction in = decodeAt(*image, span.end);
            if (!in.valid())
                break;
            span.end = in.next();
            if (!in.mayContinue())
                break;
        }
        // An undecodable first instruction leaves end at ip. Adding 2, the shortest C166
        // instruction length, keeps the span from being empty: ip 0x200 gives end 0x202.
        if (span.end <= ip)
            span.end = ip + 2;
    }
    return span;
}

bool needsStack(const ProgramImage& image, std::uint32_t from, std::uint32_t end)
{
    std::uint32_t at = from;
    // The test at == from lets the first instruction through even when end is 0.
    for (int count = 0; count < kWalkLimit && (at == from || at < end); ++count) {
        const c166::Instruction in = decodeAt(image, at);
        // No stack is read for code that cannot be decoded; waysOut walks the same addresses and
        // refuses the step with a message.
        if (!in.valid())
            return false;
        if (in.returns())
            return true;
        if (end == 0)
            return false;
        at = in.next();
    }
    return false;
}

Plan waysOut(const ProgramImage& image, const Machine& machine, std::uint32_t from,
             std::uint32_t end, std::uint32_t lineStart, bool intoCalls)
{
    Plan plan;
    const std::uint32_t segment = from & 0xFF0000u;
    // The range is half-open: with lineStart 0x100 and end 0x108, a jump to 0x104 is dropped and
    // one to 0x108 is kept. Duplicates stay in the list; StepController::plantAndRun removes them.
    auto add = [&](std::uint32_t target) {
        // A way within the line stays in it; the step goes on until it leaves.
        if (end != 0 && target >= lineStart && target < end)
            return;
        plan.targets.push_back(static_cast<std::int32_t>(target));
    };
    auto stackWord = [&](std::size_t index) -> std::uint16_t {
        return machine.stack ? dumpWord(*machine.stack, index) : 0;
    };
    // The walk goes by address, not by control flow, so code behind an unconditional jump is read
    // too: an earlier branch in the line may land there.
    std::uint32_t at = from;
    for (int count = 0; count < kWalkLimit; ++count) {
        const c166::Instruction in = decodeAt(image, at);
        // A problem outweighs targets already collected, since known() turns false and the caller
        // then plants nothing.
        if (!in.valid()) {
            plan.problem = "The machine code at " + hex(at) +
                           " is not an instruction the step can follow (" +
                           (image.covers(at) ? "not a C166 instruction" : "not in the module's image") +
                           "); nothing was sent.";
            return plan;
        }
        const std::uint32_t next = in.next();
        switch (in.flow) {
        case c166::Flow::FallThrough:
            add(next);
            break;
        case c166::Flow::Jump:
            add(*in.target);
            break;
        case c166::Flow::ConditionalJump:
            add(*in.target);
            add(next);
            break;
        case c166::Flow::Call:
        case c166::Flow::ConditionalCall:
            if (intoCalls)
                add(*in.target);
            // Whether a conditional call is taken is not evaluated, so entering one needs both its
            // target and the instruction after it.
            if (!intoCalls || in.conditional)
                add(next);
            break;
        case c166::Flow::Trap:
            add(intoCalls ? *in.target : next);
            break;
        case c166::Flow::JumpIndirect:
        case c166::Flow::CallIndirect: {
            const bool call = in.flow == c166::Flow::CallIndirect;
            if (!call || intoCalls) {
                if (!machine.registers || !in.targetRegister) {
                    plan.problem = "The registers are not known; Load them, then step again.";
                    return plan;
                }
                // The register holds only a 16-bit offset, so the segment of the starting address
                // is kept: from 0x012340 with 0x4000 in the register gives 0x014000.
                add(segment | dumpWord(*machine.registers, *in.targetRegister));
            }
            if (in.conditional || (call && !intoCalls))
                add(next);
            break;
        }
        case c166::Flow::Return:
        case c166::Flow::ReturnPop:
        case c166::Flow::ReturnInterrupt:
            add((in.address & 0xFF0000u) | stackWord(0));
            break;
        case c166::Flow::ReturnSegment:
            // The offset lies on top of the stack and the segment number in the word after it:
            // words 0x1234 and 0x0002 give 0x021234.
            add(static_cast<std::uint32_t>(stackWord(1) & 0xFF) << 16 | stackWord(0));
            break;
        case c166::Flow::Halt:
        case c166::Flow::Reset:
            plan.problem = "The instruction at " + hex(at) + " (" + in.text +
                           ") does not hand control back; run it with run.";
            return plan;
        }
        // Stops after one instruction when end is 0, and also when next does not advance, as on
        // address wraparound.
        if (end == 0 || next >= end || next <= at)
            break;
        at = next;
    }
    return plan;
}

Plan returnsReachable(const ProgramImage& image, std::uint32_t from)
{
    Plan plan;
    std::vector<std::uint32_t> todo{from};
    std::vector<std::uint32_t> seen;
    // Depth-first search; the limit counts repeated addresses as well as new ones.
    for (int count = 0; !todo.empty() && count < kWalkLimit; ++count) {
        const std::uint32_t at = todo.back();
        todo.pop_back();
        // Without this check a loop in the program would use up the whole limit, and a return
        // reached by two paths would be listed twice.
        if (std::find(seen.begin(), seen.end(), at) != seen.end())
            continue;
        seen.push_back(at);
        const c166::Instruction in = decodeAt(image, at);
        // Undecodable code ends just this path, unlike in waysOut, where it fails the whole plan.
        if (!in.valid())
            continue;
        if (in.returns()) {
            plan.targets.push_back(static_cast<std::int32_t>(at));
            continue;
        }
        switch (in.flow) {
        case c166::Flow::Jump:
            todo.push_back(*in.target);
            break;
        case c166::Flow::ConditionalJump:
            todo.push_back(*in.target);
            todo.push_back(in.next());
            break;
        // The destination is not known from the code alone, so only the fall-through of a
        // conditional jump can be followed.
        case c166::Flow::JumpIndirect:
            if (in.conditional)
                todo.push_back(in.next());
            break;
        case c166::Flow::Halt:
        case c166::Flow::Reset:
            break;
        default: // on, and past calls: they come back
            todo.push_back(in.next());
            break;
        }
    }
    // Reaching the walk limit is not reported by itself; returns found up to then still make a
    // usable plan.
    if (plan.targets.empty())
        plan.problem = "No return can be reached from " + hex(from) +
                       " without entering a call; step out cannot stop in the caller. Nothing was "
                       "sent.";
    return plan;
}

Plan lineStep(const LineMap& lines, const ProgramImage& image, const Machine& machine,
              std::uint32_t ip, bool intoCalls)
{
    // Passing the image makes lineAround find an end for the last line as well; an end of 0 would
    // make waysOut plan a single instruction instead of the line.
    const LineSpan span = lineAround(lines, &image, ip);
    Plan plan = waysOut(image, machine, ip, span.end, span.start, intoCalls);
    if (!plan.known())
        return plan;
    const int row = lines.firstRowAt(static_cast<std::int32_t>(span.start));
    // Row 0 means that no row starts at this address, so the search then begins at row 1.
    if (const std::optional<int> next =
            lines.nextRowAbove(row == 0 ? 1 : row, static_cast<std::int32_t>(span.start)))
    {
        std::vector<std::int32_t> targets;
        targets.reserve(plan.targets.size() + 1);
        // Order matters: plantAndRun makes the first address it has to plant its stop address and
        // the others extra temporaries. If the line also falls through to the next one, that
        // address appears twice here and is planted once.
        targets.push_back(lines.addressOfRow(*next));
        targets.insert(targets.end(), plan.targets.begin(), plan.targets.end());
        plan.targets = std::move(targets);
    }
    return plan;
}

} // namespace step_plan
