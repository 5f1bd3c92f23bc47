#pragma once

// Where the data operands of an instruction sit in its bytes, written once
// for the debugger's decoder and the virtual board's core: for each operand
// form of the instruction set, its first operand (the destination) and its
// second (the source), each an addressing mode and the nibble of b1 that
// names its register. b1, b2, b3 are the second, third and fourth byte; n
// is b1's high nibble, m its low one. And the words the short 'reg' and
// 'bitoff' bytes name. All of it is constexpr, so that the core's general
// path folds it into its code.

#include "c166_isa.h"

#include <cstdint>

namespace c166 {

// How an operand is addressed.
enum class Addressing : std::uint8_t {
    None,          // no such operand
    Gpr,           // Rn (a byte register RLn/RHn for byte operations)
    Indirect,      // [Rn]
    PostIncrement, // [Rn+]
    PreDecrement,  // [-Rn]
    Offset,        // [Rn + #data16 b2b3]
    Reg,           // reg b1: an SFR, or a GPR for F0h..FFh (ESFRs after EXTR)
    Memory,        // mem b2b3, a data address through the DPPs
    Data3,         // #data3 (m's low three bits)
    Data4,         // #data4 (a nibble)
    Immediate,     // #data16 b2b3, or #data8 b2 for byte operations
    Short,         // #data3, [Ri] or [Ri+] by m: 0xxx, 10ii, 11ii (operandAt resolves it)
};

// The nibble of b1 that names an operand's register or holds its #data4.
enum class Nibble : std::uint8_t { None, High, Low };

struct OperandSlot
{
    Addressing addressing = Addressing::None;
    Nibble nibble = Nibble::None;
};

struct OperandLayout
{
    OperandSlot first;  // the destination
    OperandSlot second; // the source; None where the one operand is both
};

// The data operands of `form`; none for the forms whose bytes say something
// else (jumps, bits, sequences, system control).
constexpr OperandLayout operandLayout(Form form)
{
    using A = Addressing;
    constexpr Nibble n = Nibble::High;
    constexpr Nibble m = Nibble::Low;
    constexpr Nibble whole = Nibble::None; // b1 itself, or no register at all
    switch (form) {
    case Form::GprGpr:
        return {{A::Gpr, n}, {A::Gpr, m}};
    case Form::GprShort:
        return {{A::Gpr, n}, {A::Short, m}};
    case Form::RegMem:
        return {{A::Reg, whole}, {A::Memory, whole}};
    case Form::MemReg:
        return {{A::Memory, whole}, {A::Reg, whole}};
    case Form::RegImmediate:
        return {{A::Reg, whole}, {A::Immediate, whole}};
    case Form::GprNibbleData:
        return {{A::Gpr, m}, {A::Data4, n}};
    case Form::GprLow:
        return {{A::Gpr, m}, {}};
    case Form::GprHigh:
        return {{A::Gpr, n}, {}};
    case Form::GprMem:
        return {{A::Gpr, m}, {A::Memory, whole}};
    case Form::GprImmediate:
        return {{A::Gpr, m}, {A::Immediate, whole}};
    case Form::IndirectMem:
        return {{A::Indirect, m}, {A::Memory, whole}};
    case Form::MemIndirect:
        return {{A::Memory, whole}, {A::Indirect, m}};
    case Form::PreDecrementGpr:
        return {{A::PreDecrement, m}, {A::Gpr, n}};
    case Form::GprPostIncrement:
        return {{A::Gpr, n}, {A::PostIncrement, m}};
    case Form::GprIndirect:
        return {{A::Gpr, n}, {A::Indirect, m}};
    case Form::IndirectGpr:
        return {{A::Indirect, m}, {A::Gpr, n}};
    case Form::IndirectIndirect:
        return {{A::Indirect, n}, {A::Indirect, m}};
    case Form::PostIncIndirect:
        return {{A::PostIncrement, n}, {A::Indirect, m}};
    case Form::IndirectPostInc:
        return {{A::Indirect, n}, {A::PostIncrement, m}};
    case Form::OffsetGpr:
        return {{A::Offset, m}, {A::Gpr, n}};
    case Form::GprOffset:
        return {{A::Gpr, n}, {A::Offset, m}};
    case Form::ExtendGprByte:
        return {{A::Gpr, m}, {A::Gpr, n}};
    case Form::Reg:
        return {{A::Reg, whole}, {}};
    default:
        return {};
    }
}

// An operand as b1 gives it: its addressing (the short form resolved) and
// its number, the register's (0..15) or the constant of #data3 and #data4.
struct OperandAt
{
    Addressing addressing = Addressing::None;
    unsigned number = 0;
};

constexpr OperandAt operandAt(OperandSlot slot, std::uint8_t b1)
{
    const unsigned nibble = slot.nibble == Nibble::High ? b1 >> 4u : b1 & 0xFu;
    if (slot.addressing != Addressing::Short)
        return {slot.addressing, slot.nibble == Nibble::None ? 0u : nibble};
    if ((nibble & 8u) == 0)
        return {Addressing::Data3, nibble & 7u};
    return {nibble & 4u ? Addressing::PostIncrement : Addressing::Indirect, nibble & 3u};
}

// Whether an operand of an operation of `width` is a byte: every operand of
// a byte operation; the source (second) of MOVBZ and MOVBS, which write a
// word.
constexpr bool isByteOperand(Width width, bool first)
{
    return width == Width::Byte || (width == Width::ByteToWord && !first);
}

// The areas the short addressing modes reach: a 'reg' byte below F0h names
// a word of the SFRs (of the ESFRs after EXTR), a 'bitoff' byte below 80h a
// word of the bit-addressable RAM, one from 80h to EFh a bit-addressable
// SFR (ESFR). F0h..FFh name the GPRs in both.
inline constexpr std::uint32_t kSfrBase = 0xFE00;     // 'reg' 00h..EFh
inline constexpr std::uint32_t kEsfrBase = 0xF000;    // 'reg' 00h..EFh after EXTR
inline constexpr std::uint32_t kBitRamBase = 0xFD00;  // 'bitoff' 00h..7Fh
inline constexpr std::uint32_t kBitSfrBase = 0xFF00;  // 'bitoff' 80h..EFh
inline constexpr std::uint32_t kBitEsfrBase = 0xF100; // 'bitoff' 80h..EFh after EXTR

// The word a 'reg' byte below F0h names.
constexpr std::uint32_t regAddress(std::uint8_t reg, bool extended = false)
{
    return (extended ? kEsfrBase : kSfrBase) + 2u * reg;
}

// The word a 'bitoff' byte below F0h names.
constexpr std::uint32_t bitWordAddress(std::uint8_t bitoff, bool extended = false)
{
    if (bitoff < 0x80)
        return kBitRamBase + 2u * bitoff;
    return (extended ? kBitEsfrBase : kBitSfrBase) + 2u * (bitoff & 0x7Fu);
}

// A word of the instruction (#data16, mem, caddr): its low byte first.
constexpr std::uint16_t word(std::uint8_t low, std::uint8_t high)
{
    return static_cast<std::uint16_t>(low | high << 8);
}

} // namespace c166
