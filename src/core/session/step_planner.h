#pragma once

#include "c166_decoder.h"
#include "session_snapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LineMap;
class ProgramImage;

// Where a step may go, worked out from the module's machine code, the line
// map and what was read of the machine: pure functions, no board.
namespace step_plan {

// How many instructions a walk of the code reads at most.
constexpr int kWalkLimit = 4096;

// The code of the line around `ip`: from the highest line address not above
// it to the next line address above that. The last line ends with the first
// instruction after which the program cannot go on in order.
struct LineSpan
{
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
LineSpan lineAround(const LineMap& lines, const ProgramImage* image, std::uint32_t ip);

// Whether the ways out of the code from `from` to `end` (one instruction
// when `end` is 0) depend on the stack: a return among them.
bool needsStack(const ProgramImage& image, std::uint32_t from, std::uint32_t end);

// What the machine looked like when the step was planned.
struct Machine
{
    std::optional<Dump> registers; // R0 to R15
    std::optional<Dump> stack;     // the 32 bytes from SP
};

// The addresses a step plants its temporary breakpoints on, or why it
// cannot be planned (a message for the person; nothing is sent then).
struct Plan
{
    std::vector<std::int32_t> targets;
    std::string problem;
    bool known() const { return problem.empty(); }
};

// Every way out of the code from `from` to `end` (one instruction when `end`
// is 0); ways that stay within [lineStart, end) are not ways out. Calls are
// entered or stepped over.
Plan waysOut(const ProgramImage& image, const Machine& machine, std::uint32_t from,
             std::uint32_t end, std::uint32_t lineStart, bool intoCalls);

// The returns reachable from `from` without entering a call: where a step
// out stops before it goes one instruction on into the caller.
Plan returnsReachable(const ProgramImage& image, std::uint32_t from);

// The plan of a step over or into: the ways out of the line, and before
// them the next line by address, as ever.
Plan lineStep(const LineMap& lines, const ProgramImage& image, const Machine& machine,
              std::uint32_t ip, bool intoCalls);

} // namespace step_plan
