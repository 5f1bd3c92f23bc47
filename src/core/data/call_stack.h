#pragma once

#include "cpu_registers.h"
#include "symbol_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ProgramImage;
class SourceGrid;

// The calls that led to the IP, read from the stack: the module carries no
// frame information, so every word from SP upward that is the address just
// after a call instruction in the program image (CALLR, CALLA, CALLI,
// PCALL; CALLS with the segment word it pushed above it) is taken as a
// return address.

// The system registers the stack is read by, at FE12h (SP) and FE16h
// (STKUN); CSP at FE08h. One dump of FE00h holds all three.
constexpr std::uint32_t kCspAddress = cpuRegisterAddress(kCspIndex);
constexpr std::uint32_t kSpAddress = cpuRegisterAddress(kSpIndex);
constexpr std::uint32_t kStkunAddress = cpuRegisterAddress(kStkunIndex);
constexpr std::uint32_t kStackRegistersDump = kCpuRegistersAddress;

class DumpedMemory;
struct AddressRange;

// SP, STKUN and CSP as the dump of kStackRegistersDump gave them; nothing
// until that dump has come.
struct StackRegisters
{
    std::uint16_t sp = 0;
    std::uint16_t stkun = 0;
    std::uint16_t csp = 0;
};
std::optional<StackRegisters> stackRegisters(const DumpedMemory& memory);

// The stack's words to dump: from SP up to STKUN, at most `maxWords` of
// them; none when SP is not below STKUN.
AddressRange stackRange(std::uint16_t sp, std::uint16_t stkun, std::uint32_t maxWords = 256);

struct StackFrame
{
    // The procedure (or module body, or label) holding `address`; empty
    // when no code symbol lies at or below it.
    std::string procedure;
    // Frame 0: the IP. Later frames: the return address found.
    std::uint32_t address = 0;
    // Later frames: the call instruction's address (the return address
    // less the call's length); the IP for frame 0.
    std::uint32_t callAddress = 0;
    // The source line of callAddress (currentLineOfAddress); 0 when none.
    int line = 0;
    // Where on the stack the return address stood; nothing for frame 0.
    std::optional<std::uint32_t> stackAddress;
    friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

struct CallStack
{
    enum class End {
        StackTop,     // every word up to STKUN was read
        Bound,        // maxFrames frames (the IP's included) were found below the top
        BytesMissing, // the stack bytes given end below STKUN
    };
    std::vector<StackFrame> frames;
    End end = End::StackTop;
};

struct StackState
{
    std::uint32_t ip = 0; // 24 bits
    std::uint16_t sp = 0;
    std::uint16_t stkun = 0xFC00;
    // The bytes from SP upward, in memory order; as many as were read.
    std::span<const std::uint8_t> stack;
};

// The return address a word of the stack would be, or nothing: `word` is
// one just after a call in `image` within `segment`; `above`, the word
// over it, is the segment a CALLS pushed. Gives the address and the call's.
struct ReturnAddress
{
    std::uint32_t address = 0;
    std::uint32_t callAddress = 0;
    bool farCall = false; // CALLS: the word above was its segment
};
std::optional<ReturnAddress> returnAddressOf(const ProgramImage& image, std::uint16_t word,
                                             std::optional<std::uint16_t> above,
                                             std::uint8_t segment);

CallStack readCallStack(const StackState& state, const ProgramImage& image,
                        const SymbolTable& symbols, const SourceGrid& grid, int maxFrames = 64);
