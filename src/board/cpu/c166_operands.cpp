/*
 * Turns an instruction's form and bytes into a destination, a source and, where one moves, a
 * pointer with its new value. operandsOf works out addresses and changes nothing; fetch and put
 * then do the access, and the instruction decides when the pointer is written back. The moves, NEG
 * and CPL below follow one order: find the operands, fetch, then set flags and store. The moves
 * also test for a fault before the first change, so that an abandoned one leaves registers and
 * flags as they were.
 */
#include "c166_core.h"

#include "c166_bytes.h"
#include "c166_flags.h"
#include "c166_registers.h"

// The operands of each addressing mode, found once from the form the
// instruction set's description gives, and fetched and stored once for
// words and bytes; the moves, which are nothing but that.

namespace c166 {

Core::Operands Core::operandsOf(Form form, Width width, std::uint8_t b1, std::uint8_t b2,
                                std::uint8_t b3)
{
    using Kind = Location::Kind;
    const unsigned n = b1 >> 4;
    const unsigned m = b1 & 0xF;
    const std::uint16_t imm = word(b2, b3);
    // MOVBZ and MOVBS read a byte and write a word.
    const bool isByte = width == Width::Byte;
    const bool sourceByte = isByte || width == Width::ByteToWord;
    const unsigned size = isByte ? 1 : 2;
    // Holds the register's number, not an address; fetch and put choose the word or byte register
    // by the width.
    const auto gprAt = [](unsigned r) { return Location{Kind::Gpr, r}; };
    // The DPP or EXT translation happens here, from the registers as they stand before the
    // instruction changes them.
    const auto memoryAt = [this](std::uint16_t address) {
        return Location{Kind::Memory, dataAddress(address)};
    };
    // A general register named this way becomes a memory location inside the bank, so it is
    // reached through readWord or readByte and not through gpr.
    const auto reg = [&](bool byte) {
        return Location{Kind::Memory, byte ? regByte(b1) : regWord(b1)};
    };
    const auto constant = [](std::uint32_t value) { return Location{Kind::Constant, value}; };
    // Steps by 1 for bytes and 2 for words, wrapping at 16 bits: a word step from FFFEh gives 0.
    const auto moved = [&](unsigned r, int delta) {
        return static_cast<std::uint16_t>(gpr(r) + delta * static_cast<int>(size));
    };

    Operands o;
    switch (form) {
    case Form::GprGpr:
        o.destination = gprAt(n);
        o.source = gprAt(m);
        break;
    case Form::GprShort: // #data3, [Ri], [Ri+] by the low nibble
        o.destination = gprAt(n);
        // 0 to 7 is the constant itself, 8 to Bh is [R0] to [R3], and Ch to Fh the same with an
        // increment: Dh reads at R1 and then moves R1 on.
        if ((m & 8) == 0) {
            o.source = constant(m & 7);
        } else {
            o.source = memoryAt(gpr(m & 3));
            if (m & 4)
                o.pointer = static_cast<int>(m & 3), o.pointerValue = moved(m & 3, 1);
        }
        break;
    // The nibbles swap roles here: 5Ah means R10 with the constant 5.
    case Form::GprNibbleData:
        o.destination = gprAt(m);
        o.source = constant(n);
        break;
    case Form::RegMem:
        o.destination = reg(isByte);
        o.source = memoryAt(imm);
        break;
    case Form::MemReg:
        o.destination = memoryAt(imm);
        // MOVBZ and MOVBS need the byte address of the register here, though the word they write
        // goes to memory.
        o.source = reg(sourceByte);
        break;
    case Form::RegImmediate:
        o.destination = reg(isByte);
        o.source = constant(isByte ? b2 : imm);
        break;
    case Form::GprIndirect:
        o.destination = gprAt(n);
        o.source = memoryAt(gpr(m));
        break;
    case Form::GprPostIncrement:
        o.destination = gprAt(n);
        o.source = memoryAt(gpr(m));
        o.pointer = static_cast<int>(m), o.pointerValue = moved(m, 1);
        break;
    case Form::IndirectGpr:
        o.destination = memoryAt(gpr(m));
        o.source = gprAt(n);
        break;
    case Form::PreDecrementGpr:
        // The address comes from the pointer already lowered, but the register itself isn't
        // changed yet. A move of R3 to [-R3] therefore stores the value R3 had before.
        o.pointer = static_cast<int>(m), o.pointerValue = moved(m, -1);
        o.destination = memoryAt(o.pointerValue);
        o.source = gprAt(n);
        break;
    case Form::IndirectIndirect:
        o.destination = memoryAt(gpr(n));
        o.source = memoryAt(gpr(m));
        break;
    case Form::PostIncIndirect:
        o.destination = memoryAt(gpr(n));
        o.source = memoryAt(gpr(m));
        // Both addresses are fixed before the increment, which waits until after the store. If the
        // store lands on the pointer's own word in the bank, the incremented value is what
        // remains.
        o.pointer = static_cast<int>(n), o.pointerValue = moved(n, 1), o.pointerFirst = false;
        break;
    case Form::IndirectPostInc:
        o.destination = memoryAt(gpr(n));
        o.source = memoryAt(gpr(m));
        o.pointer = static_cast<int>(m), o.pointerValue = moved(m, 1), o.pointerFirst = false;
        break;
    case Form::GprOffset:
        o.destination = gprAt(n);
        // The sum wraps at 16 bits before the page is chosen: FFF0h + 20h is 0010h, which goes
        // through DPP0.
        o.source = memoryAt(static_cast<std::uint16_t>(gpr(m) + imm));
        break;
    case Form::OffsetGpr:
        o.destination = memoryAt(static_cast<std::uint16_t>(gpr(m) + imm));
        o.source = gprAt(n);
        break;
    case Form::IndirectMem:
        o.destination = memoryAt(gpr(m));
        o.source = memoryAt(imm);
        break;
    case Form::MemIndirect:
        o.destination = memoryAt(imm);
        o.source = memoryAt(gpr(m));
        break;
    // One register is both source and destination.
    case Form::GprHigh:
        o.destination = gprAt(n);
        o.source = gprAt(n);
        break;
    case Form::ExtendGprByte:
        // The word register is in the low nibble and the byte register in the high one, the
        // reverse of GprGpr.
        o.destination = gprAt(m);
        o.source = gprAt(n);
        break;
    default:
        break;
    }
    return o;
}

// A word read at an odd address returns 0 with m_stop set, so the result means nothing until the
// caller has tested m_stop.
std::uint16_t Core::fetch(const Location& at, bool isByte)
{
    switch (at.kind) {
    case Location::Kind::Gpr:
        return isByte ? gprByte(at.at) : gpr(at.at);
    case Location::Kind::Memory:
        return isByte ? readByte(at.at) : readWord(at.at);
    case Location::Kind::Constant:
        break;
    }
    return static_cast<std::uint16_t>(at.at);
}

// Lets a move find an odd word address before flags or pointer change. alu has no need of it, as
// it fetches its destination first and faults there.
bool Core::canPut(const Location& at, bool isByte)
{
    return isByte || at.kind != Location::Kind::Memory || writableWord(at.at);
}

void Core::put(const Location& at, bool isByte, std::uint16_t value)
{
    if (at.kind == Location::Kind::Gpr) {
        if (isByte)
            setGprByte(at.at, static_cast<std::uint8_t>(value));
        else
            setGpr(at.at, value);
        return;
    }
    if (isByte)
        writeByte(at.at, static_cast<std::uint8_t>(value));
    else
        writeWord(at.at, value);
}

// MOV, MOVB in every form: a pointer that moves before the access moves
// before the store, one that moves after it after the store, so that a
// pointer that is also the destination ends as the manual's order leaves it.
void Core::move(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const OpcodeDescription& d = describe(op);
    const bool isByte = d.width == Width::Byte;
    const Operands o = operandsOf(d.form, d.width, b1, b2, b3);
    const std::uint16_t value = fetch(o.source, isByte);
    if (m_stop || !canPut(o.destination, isByte))
        return;
    // With R2 = F600h and 1234h stored there, a word move from [R2+] to R2 sets R2 to F602h and
    // then to 1234h.
    if (o.pointer >= 0 && o.pointerFirst)
        setGpr(static_cast<unsigned>(o.pointer), o.pointerValue);
    // The flags go before the store, so that a move into PSW ends with the bits of the value
    // moved.
    setFlags(kPswE | kPswZ | kPswN, moveFlagsOf(value, isByte ? 0x80 : 0x8000));
    put(o.destination, isByte, value);
    if (o.pointer >= 0 && !o.pointerFirst)
        setGpr(static_cast<unsigned>(o.pointer), o.pointerValue);
}

// MOVBZ, MOVBS: a byte moved into a word, extended with zeros or its sign.
// E is cleared, Z and N are the byte's.
void Core::moveExtended(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const OpcodeDescription& d = describe(op);
    const Operands o = operandsOf(d.form, d.width, b1, b2, b3);
    const auto value = static_cast<std::uint8_t>(fetch(o.source, true));
    if (m_stop || !canPut(o.destination, false))
        return;
    // For MOVBZ sign stays false, so 80h becomes 0080h with N clear, where MOVBS gives FF80h with
    // N set.
    const bool sign = (op & 0xF0) == 0xD0 && (value & 0x80) != 0; // MOVBS
    setFlags(kPswE | kPswZ | kPswN,
             static_cast<std::uint16_t>((value == 0 ? kPswZ : 0) | (sign ? kPswN : 0)));
    put(o.destination, false, static_cast<std::uint16_t>(sign ? 0xFF00 | value : value));
}

// NEG, NEGB by the rule of SUB from 0; CPL, CPLB by the complement's.
void Core::negateOrComplement(std::uint8_t op, std::uint8_t b1)
{
    const OpcodeDescription& d = describe(op);
    const bool isByte = d.width == Width::Byte;
    const std::uint16_t msb = isByte ? 0x80 : 0x8000;
    const Operands o = operandsOf(d.form, d.width, b1, 0, 0);
    const std::uint16_t value = fetch(o.source, isByte);
    std::uint16_t flags = 0;
    std::uint16_t result;
    if ((op & 0x10) == 0) { // NEG, NEGB
        // The value is the second operand, the one E is taken from. NEGB of 80h gives 80h again,
        // with E, V, C and N set.
        result = aluResult(static_cast<unsigned>(AluOperation::Sub), 0, value, m_psw, msb, flags);
    } else {
        // The complement is made in a wider type, so the mask cuts it to FFh or FFFFh: CPLB of 0Fh
        // is F0h.
        result = static_cast<std::uint16_t>(~value & (2u * msb - 1));
        flags = complementFlagsOf(value, result, msb);
    }
    setFlags(kPswFlags, flags);
    put(o.destination, isByte, result);
}

} // namespace c166
