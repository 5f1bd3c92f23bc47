#pragma once

// The C166 instruction set, described once: for each of the 256 first bytes
// its mnemonic, length, operand form, width, minimum states and what it does
// to the flow of control, as the "Instruction Set Manual for the C166
// Family" gives them. The virtual board's core and the debugger's decoder
// both read this table.

#include <array>
#include <cstdint>
#include <string_view>

namespace c166 {

// How the operands sit in the bytes after the first. b1, b2, b3 are the
// second, third and fourth byte; n is b1's high nibble, m its low one.
enum class Form : std::uint8_t {
    Undefined,          // not an instruction: the CPU takes the UNDOPC trap
    None,               // RET, RETS, RETI, NOP (b1 is 00h)
    Protected,          // IDLE .. SRST: b1 = ~op, b2 = b3 = op, else PRTFLT
    GprGpr,             // Rn, Rm
    GprShort,           // Rn, #data3 | Rn, [Ri] | Rn, [Ri+]  (m: 0xxx, 10ii, 11ii)
    RegMem,             // reg b1, mem b2b3
    MemReg,             // mem b2b3, reg b1
    RegImmediate,       // reg b1, #data16 b2b3 (#data8 b2 for bytes)
    BitFieldLow,        // bitoff b1, #mask8 b2, #data8 b3 (BFLDL)
    BitFieldHigh,       // bitoff b1, #mask8 b3, #data8 b2 (BFLDH)
    GprNibbleData,      // Rm, #data4 n (shifts by a count, CMPI/CMPD, MOV)
    JumpRelative,       // cc from the opcode's high nibble, rel b1
    BitOfOpcode,        // bitoff b1, bit from the opcode's high nibble (BCLR, BSET)
    BitBit,             // bitaddr b2.(b3 low), bitaddr b1.(b3 high)
    GprLow,             // Rm (DIV .. DIVLU)
    GprHigh,            // Rn (NEG, CPL)
    GprMem,             // Rm, mem b2b3
    GprImmediate,       // Rm, #data16 b2b3
    IndirectMem,        // [Rm], mem b2b3
    MemIndirect,        // mem b2b3, [Rm]
    PreDecrementGpr,    // [-Rm], Rn
    GprPostIncrement,   // Rn, [Rm+]
    GprIndirect,        // Rn, [Rm]
    IndirectGpr,        // [Rm], Rn
    IndirectIndirect,   // [Rn], [Rm]
    PostIncIndirect,    // [Rn+], [Rm]
    IndirectPostInc,    // [Rn], [Rm+]
    BitJump,            // bitaddr b1.(b3 high), rel b2
    TrapNumber,         // #trap7 = b1 >> 1
    ConditionIndirect,  // cc n, [Rm] (JMPI, CALLI)
    CallRelative,       // rel b1
    Sequence,           // ATOMIC/EXTR #irang2: b1 = 00/10 in bits 7..6, irang2 - 1 in 5..4
    OffsetGpr,          // [Rm + #data16 b2b3], Rn
    GprOffset,          // Rn, [Rm + #data16 b2b3]
    ExtendGprByte,      // Rm, Rbn (MOVBZ, MOVBS)
    ConditionAbsolute,  // cc n, caddr b2b3
    SegmentAbsolute,    // seg b1, caddr b2b3
    RegAbsolute,        // reg b1, caddr b2b3 (PCALL)
    Reg,                // reg b1 (PUSH, POP, RETP)
    ExtendValue,        // #pag10/#seg8 b2b3, #irang2; the kind in b1 bits 7..6
    ExtendGpr,          // Rm, #irang2; the kind in b1 bits 7..6
};

// What the operation works on.
enum class Width : std::uint8_t {
    None,       // no data (jumps, system control)
    Word,
    Byte,
    ByteToWord, // MOVBZ, MOVBS: a byte read, a word written
    Bit,
};

// What an instruction does to the flow of control.
enum class Flow : std::uint8_t {
    FallThrough,      // on to the next instruction
    Jump,             // to a target known from the bytes (JMPR cc_UC, JMPA cc_UC, JMPS)
    ConditionalJump,  // to a known target, or on (JMPR cc, JMPA cc, JB .. JNBS)
    Call,             // CALLR, CALLS, PCALL, CALLA cc_UC
    ConditionalCall,  // CALLA cc
    Return,           // RET
    ReturnSegment,    // RETS: the segment from the stack too
    ReturnPop,        // RETP reg: pops a register after the address
    ReturnInterrupt,  // RETI
    Trap,             // TRAP #n: into the vector at 4 x n in segment 0
    JumpIndirect,     // JMPI cc, [Rw]: to the value of Rw
    CallIndirect,     // CALLI cc, [Rw]
    Halt,             // IDLE, PWRDN: the CPU waits for what wakes it
    Reset,            // SRST
};

struct OpcodeDescription
{
    const char* mnemonic; // "?" for an undefined first byte; "ATOMIC/EXTR" and
                          // "EXTP/EXTS" name the kinds b1 chooses between
    std::uint8_t length;  // 2 or 4 bytes; 2 for an undefined first byte
    Form form;
    Width width;
    std::uint8_t states;  // the minimum state time from internal program memory
    Flow flow;            // for cc forms the kind when cc is not cc_UC
    bool defined() const { return form != Form::Undefined; }
};

// The table, indexed by the first byte.
const std::array<OpcodeDescription, 256>& instructionSet();

inline const OpcodeDescription& describe(std::uint8_t opcode)
{
    return instructionSet()[opcode];
}

// The operation of an ALU row (first bytes 00h..79h, columns 0..9): ADD,
// ADDC, SUB, SUBC, CMP, XOR, AND, OR by the opcode's high nibble.
enum class AluOperation : std::uint8_t { Add, AddCarry, Sub, SubCarry, Cmp, Xor, And, Or };

// The condition code's name without its "cc_" prefix: UC, NET, EQ, NE, V,
// NV, N, NN, ULT, UGE, SGT, SLE, SLT, SGE, UGT, ULE (cc 0..15).
std::string_view conditionName(unsigned cc);

// Whether condition code cc holds for the flags E Z V C N (PSW bits 4..0).
bool conditionHolds(unsigned cc, unsigned flags);

} // namespace c166
