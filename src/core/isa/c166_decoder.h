#pragma once

// Bytes at an address turned into a C166 instruction: its operands, its
// text in the manual's syntax (`MOV R1,#0012h`, `JMPR cc_NE,0E00Ch`,
// `BSET P2.3`, `CALLS 01h,02340h`) and where the flow of control goes from
// it, as far as the bytes alone tell.
//
// Addresses are 24 bits, segment:offset. A target within the segment (JMPR,
// JMPA, CALLA, CALLR, JB .. JNBS, PCALL) keeps the segment of the
// instruction's own address, as the CPU keeps CSP: decode(bytes, 01E000h)
// of JMPR cc_UC,0E00Ch gives the target 01E00Ch. The offset wraps within
// the segment. JMPS and CALLS name their segment; a TRAP's vector is in
// segment 0.

#include "c166_isa.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace c166 {

struct Operand
{
    enum class Kind : std::uint8_t {
        None,
        Gpr,           // Rn: number
        GprByte,       // RLn/RHn: number 0..15 (RL0, RH0, RL1, ...)
        Register,      // an SFR by its 'reg' byte: address FE00h + 2 x reg
        RegisterByte,  // its low byte, for byte operations
        Memory,        // mem: a 16-bit data address (through the DPPs)
        Immediate,     // #data3/4/8/16, #mask8: value
        Indirect,      // [Rn]
        PostIncrement, // [Rn+]
        PreDecrement,  // [-Rn]
        Offset,        // [Rn + #data16]: number and value
        BitWord,       // bitoff: address of the word
        Bit,           // bitoff.n or bitaddr: address and bit
        Condition,     // cc: value 0..15
        Target,        // a code address: value 24 bits (the text shows its offset)
        Segment,       // seg: value
        TrapNumber,    // #trap7: value
        Range,         // #irang2: value 1..4
        Page,          // #pag10 of EXTP: value
    };
    Kind kind = Kind::None;
    std::uint8_t number = 0;   // the GPR of Gpr .. Offset
    std::uint8_t bit = 0;      // for Bit
    std::uint32_t value = 0;   // immediate, address, condition, target, ...
    std::uint8_t digits = 0;   // of an immediate: 1 (data3/4), 2 (data8), 4 (data16)
};

struct Instruction
{
    // Why the bytes are not an instruction.
    enum class Problem : std::uint8_t {
        None,
        TooFewBytes,     // fewer bytes than the instruction needs (or none)
        OddAddress,      // the CPU fetches instructions at even addresses only
        UndefinedOpcode, // the CPU would take the UNDOPC trap
        ProtectedForm,   // IDLE .. SRST without their check bytes: PRTFLT
    };

    std::uint32_t address = 0;     // 24 bits
    std::uint8_t length = 0;       // 2 or 4; 0 when not an instruction
    std::array<std::uint8_t, 4> bytes{}; // the first `length` are the instruction's
    Problem problem = Problem::TooFewBytes;
    std::string mnemonic;          // "MOV", "EXTPR", ...; empty when not an instruction
    std::string operands;          // "R1,#0012h"; empty when there are none
    std::string text;              // mnemonic and operands with one space between
    std::array<Operand, 3> operand{};
    std::uint8_t operandCount = 0;
    const OpcodeDescription* description = nullptr; // of the first byte

    Flow flow = Flow::FallThrough;
    bool conditional = false;             // on a condition (cc_UC counts as none) or a bit
    std::optional<std::uint32_t> target;  // the direct target: jumps, calls, TRAP's vector
    std::optional<std::uint8_t> targetRegister; // Rn of JMPI/CALLI [Rn]

    bool valid() const { return length != 0; }
    // The address after the instruction in its segment.
    std::uint32_t next() const
    {
        return (address & 0xFF0000u) | ((address + length) & 0xFFFFu);
    }
    // Whether the next instruction may be the one after this one: it falls
    // through, jumps only on a condition, or calls (the call returns there).
    bool mayContinue() const;
    // Whether it returns from a call or an interrupt: RET, RETS, RETP, RETI.
    bool returns() const;
};

// Decodes the instruction at `address` (24 bits) from `bytes`, its first
// byte first. Fewer bytes than the instruction needs give an instruction
// that is not valid (Problem::TooFewBytes).
Instruction decode(std::span<const std::uint8_t> bytes, std::uint32_t address);

// The text of one operand as decode() writes it.
std::string operandText(const Operand& operand);

// A number in the manual's hex syntax: `digits` upper-case hex digits, a
// leading 0 when they begin with a letter, then 'h' (hexNumber(0xFF, 4) is
// "00FFh", hexNumber(0xF602, 4) "0F602h").
std::string hexNumber(std::uint32_t value, int digits);

} // namespace c166
