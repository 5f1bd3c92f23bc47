#include "c166_core.h"

#include "c166_bytes.h"
#include "c166_flags.h"
#include "c166_operand_layout.h"
#include "c166_registers.h"

// The operands of each addressing mode, found where the instruction set's
// operand layout puts them, and fetched and stored once for words and
// bytes; the moves, which are nothing but that.

namespace c166 {

Core::Operands Core::operandsOf(Form form, Width width, std::uint8_t b1, std::uint8_t b2,
                                std::uint8_t b3)
{
    using Kind = Location::Kind;
    const OperandLayout layout = operandLayout(form);
    const std::uint16_t imm = word(b2, b3);
    const unsigned size = width == Width::Byte ? 1 : 2;
    const auto memoryAt = [this](std::uint16_t address) {
        return Location{Kind::Memory, dataAddress(address)};
    };

    Operands o;
    // Where an operand is; a pointer that its addressing moves is noted in
    // `o`, with the value it takes.
    const auto locate = [&](OperandSlot slot, bool isByte) {
        const OperandAt at = operandAt(slot, b1);
        const unsigned r = at.number;
        switch (at.addressing) {
        case Addressing::None:
        case Addressing::Short: // resolved by operandAt
            break;
        case Addressing::Gpr:
            return Location{Kind::Gpr, r};
        case Addressing::Indirect:
            return memoryAt(gpr(r));
        case Addressing::PostIncrement:
            o.pointer = static_cast<int>(r);
            o.pointerValue = static_cast<std::uint16_t>(gpr(r) + size);
            return memoryAt(gpr(r));
        case Addressing::PreDecrement:
            o.pointer = static_cast<int>(r);
            o.pointerValue = static_cast<std::uint16_t>(gpr(r) - size);
            return memoryAt(o.pointerValue);
        case Addressing::Offset:
            return memoryAt(static_cast<std::uint16_t>(gpr(r) + imm));
        case Addressing::Reg:
            return Location{Kind::Memory, isByte ? regByte(b1) : regWord(b1)};
        case Addressing::Memory:
            return memoryAt(imm);
        case Addressing::Data3:
        case Addressing::Data4:
            return Location{Kind::Constant, r};
        case Addressing::Immediate:
            return Location{Kind::Constant, isByte ? std::uint32_t{b2} : std::uint32_t{imm}};
        }
        return Location{};
    };
    o.destination = locate(layout.first, isByteOperand(width, true));
    // A single operand (NEG, CPL) is read and written.
    o.source = layout.second.addressing == Addressing::None
                   ? o.destination
                   : locate(layout.second, isByteOperand(width, false));
    // Between two memory operands the pointer moves after the store.
    o.pointerFirst = o.destination.kind != Kind::Memory || o.source.kind != Kind::Memory;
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
