/*
 * Rebuilds the chain of calls from the words on the C16x system stack. stackRegisters takes SP,
 * STKUN and CSP from a memory dump, stackRange turns SP and STKUN into the bytes to fetch, and
 * readCallStack walks those bytes upward from SP. A word counts as a return address when
 * returnAddressOf finds a matching call just before it in the program image, so a data word that
 * happens to fit gives a frame too. The segment found for one frame is used to look up the next
 * near call.
 */
#include "call_stack.h"

#include "c166_decoder.h"
#include "program_image.h"
#include "row_walks.h"
#include "target_memory.h"

#include <algorithm>

namespace {

// Whether the instruction at `at` in the image is a call ending where the
// return address `returnTo` is, of a kind `far` says (CALLS or the rest).
bool isCallEndingAt(const ProgramImage& image, std::uint32_t at, std::uint32_t returnTo, bool far)
{
    // Four bytes hold the longest C166 instruction.
    const std::vector<std::uint8_t> bytes = image.bytesFrom(at, 4);
    if (bytes.empty())
        return false;
    const c166::Instruction instruction = c166::decode(bytes, at);
    // The decoded length must lead exactly to the return address: a 2-byte instruction found 4
    // bytes before it is no match.
    if (!instruction.valid() || instruction.next() != returnTo)
        return false;
    // CALLS pushes two words and the other calls one segment-relative offset, so a kind that does
    // not fit the stack layout being tried is refused.
    const bool calls = instruction.mnemonic == "CALLS";
    if (far != calls)
        return false;
    return instruction.flow == c166::Flow::Call || instruction.flow == c166::Flow::ConditionalCall ||
           instruction.flow == c166::Flow::CallIndirect;
}

std::string procedureOf(const SymbolTable& symbols, std::uint32_t address)
{
    const std::optional<AddressName> name = nameOfAddress(symbols, address, NameScope::Procedures);
    return name ? name->symbol->name : std::string();
}

int lineOf(const SourceGrid& grid, std::uint32_t address)
{
    return currentLineOfAddress(grid, static_cast<std::int32_t>(address & 0xFFFFFFu));
}

} // namespace

std::optional<StackRegisters> stackRegisters(const DumpedMemory& memory)
{
    const auto word = [&memory](std::uint32_t address) -> std::optional<std::uint16_t> {
        const std::optional<std::vector<std::uint8_t>> bytes = memory.allBytes(address, 2);
        if (!bytes)
            return std::nullopt;
        // Words lie in memory low byte first.
        return static_cast<std::uint16_t>((*bytes)[0] | ((*bytes)[1] << 8));
    };
    const std::optional<std::uint16_t> sp = word(kSpAddress);
    const std::optional<std::uint16_t> stkun = word(kStkunAddress);
    const std::optional<std::uint16_t> csp = word(kCspAddress);
    if (!sp || !stkun || !csp)
        return std::nullopt;
    return StackRegisters{*sp, *stkun, *csp};
}

AddressRange stackRange(std::uint16_t sp, std::uint16_t stkun, std::uint32_t maxWords)
{
    // Besides meaning an empty stack, this keeps the subtraction below from wrapping.
    if (sp >= stkun)
        return AddressRange{sp, 0};
    // In bytes: SP FBF0h and STKUN FC00h give 16, and the default of 256 words caps it at 512.
    return AddressRange{sp, std::min<std::uint32_t>(std::uint32_t{stkun} - sp, 2 * maxWords)};
}

std::optional<ReturnAddress> returnAddressOf(const ProgramImage& image, std::uint16_t word,
                                             std::optional<std::uint16_t> above,
                                             std::uint8_t segment)
{
    // Instructions start at even addresses, so an odd word cannot be a return address.
    if (word & 1)
        return std::nullopt;
    // A far call: the segment it came from stands above the offset.
    if (above && *above <= 0xFF) {
        // The far form is tried first. Word 1238h below 0002h gives the return address 021238h,
        // and a CALLS is looked for at 021234h.
        const std::uint32_t returnTo = (std::uint32_t{*above} << 16) | word;
        // The offset wraps inside its segment, without a borrow from the segment number: 0002h
        // less 4 is FFFEh.
        const std::uint32_t at = (returnTo & 0xFF0000u) | ((word - 4u) & 0xFFFFu);
        if (isCallEndingAt(image, at, returnTo, true))
            return ReturnAddress{returnTo, at, true};
    }
    const std::uint32_t returnTo = (std::uint32_t{segment} << 16) | word;
    // Near calls are 2 or 4 bytes long and the word does not say which; the shorter is tried first
    // and wins if both would fit.
    for (const std::uint32_t length : {2u, 4u}) {
        const std::uint32_t at = (returnTo & 0xFF0000u) | ((word - length) & 0xFFFFu);
        if (isCallEndingAt(image, at, returnTo, false))
            return ReturnAddress{returnTo, at, false};
    }
    return std::nullopt;
}

CallStack readCallStack(const StackState& state, const ProgramImage& image,
                        const SymbolTable& symbols, const SourceGrid& grid, int maxFrames)
{
    CallStack stack;
    const std::uint32_t ip = state.ip & 0xFFFFFFu;
    stack.frames.push_back({procedureOf(symbols, ip), ip, ip, lineOf(grid, ip), std::nullopt});

    // The words from SP up to, not including, STKUN: the stack is empty when
    // SP stands at STKUN. A SP above STKUN has nothing to read.
    const std::uint32_t words =
        state.stkun > state.sp ? (std::uint32_t{state.stkun} - state.sp) / 2 : 0;
    // An odd last byte makes no word and is dropped.
    const std::uint32_t given = static_cast<std::uint32_t>(state.stack.size() / 2);
    const auto wordAt = [&state](std::uint32_t k) {
        return static_cast<std::uint16_t>(state.stack[2 * k] | (state.stack[2 * k + 1] << 8));
    };
    // Near calls push no segment, so the walk starts with the IP's and takes over the one of each
    // frame found.
    std::uint8_t segment = static_cast<std::uint8_t>(ip >> 16);
    for (std::uint32_t k = 0; k < words; ++k) {
        if (k >= given) {
            stack.end = CallStack::End::BytesMissing;
            return stack;
        }
        // The word above must lie below STKUN and among the bytes given; without it no far call
        // can be recognised here.
        const std::optional<std::uint16_t> above =
            k + 1 < words && k + 1 < given ? std::optional<std::uint16_t>(wordAt(k + 1)) : std::nullopt;
        const std::optional<ReturnAddress> found = returnAddressOf(image, wordAt(k), above, segment);
        if (!found)
            continue;
        // The line is looked up at the call, since the return address may already belong to the
        // next line. The stack address must be taken before k moves past a segment word.
        stack.frames.push_back({procedureOf(symbols, found->address), found->address,
                                found->callAddress, lineOf(grid, found->callAddress),
                                (std::uint32_t{state.sp} + 2 * k) & 0xFFFFu});
        segment = static_cast<std::uint8_t>(found->address >> 16);
        if (found->farCall)
            ++k; // the segment word is no return address
        // Reaching maxFrames on the last word still counts as a complete stack; the bound is
        // reported only when words remain unread.
        if (static_cast<int>(stack.frames.size()) >= maxFrames && k + 1 < words) {
            stack.end = CallStack::End::Bound;
            return stack;
        }
    }
    return stack;
}
