/*
 * Decodes C166 instructions in stages. decode looks up the first byte's description and rejects
 * input that is too short, at an odd address, undefined or lacking its check bytes. It fills up to
 * three operands, data forms through their layout and the others in a switch on the form, which
 * also records targets and conditions. Length, bytes and text are written last, so a rejected
 * instruction keeps length 0 and stays invalid. operandText works from an operand's stored fields
 * alone, without the instruction bytes.
 */
#include "c166_decoder.h"

#include "c166_names.h"
#include "c166_operand_layout.h"

namespace c166 {

namespace {

using Kind = Operand::Kind;

// An address as the manual writes one: always a leading 0 before its four
// digits, so that it reads as a number (0E00Ch, 02340h).
std::string addressText(std::uint32_t offset)
{
    // hexNumber already adds a 0 before a letter, so only a five-character result such as "2340h"
    // still needs one.
    std::string text = hexNumber(offset & 0xFFFF, 4);
    return text.size() == 5 ? "0" + text : text;
}

// A small constant (#data3, #data4, #irang2): a decimal digit up to 9.
std::string smallNumber(std::uint32_t value)
{
    // 9 gives "9", while 10 gives "0Ah".
    if (value < 10)
        return std::string(1, static_cast<char>('0' + value));
    return hexNumber(value, 2);
}

std::string gprByteName(unsigned n)
{
    // Even numbers are low halves and odd ones high halves of the word register n / 2: 5 is RH2.
    return (n & 1 ? "RH" : "RL") + std::to_string(n >> 1);
}

// A word in segment 0 by its SFR name, or its address.
std::string wordName(std::uint32_t address)
{
    const std::string_view name = sfrName(address);
    return name.empty() ? addressText(address) : std::string(name);
}

Operand gpr(unsigned n, Width width = Width::Word)
{
    return {width == Width::Byte ? Kind::GprByte : Kind::Gpr, static_cast<std::uint8_t>(n & 0xF),
            0, 0, 0};
}

Operand withNumber(Kind kind, unsigned n)
{
    return {kind, static_cast<std::uint8_t>(n & 0xF), 0, 0, 0};
}

Operand valueOf(Kind kind, std::uint32_t value, std::uint8_t digits = 0)
{
    return {kind, 0, 0, value, digits};
}

// A 'reg' byte: F0h..FFh are the GPRs, the rest SFRs (ESFRs after EXTR).
Operand reg(std::uint8_t b, Width width)
{
    // The low nibble is the register number, and the width decides its reading: F3h is R3 for a
    // word operation and RH1 for a byte one.
    if (b >= 0xF0)
        return gpr(b & 0xFu, width);
    return {width == Width::Byte ? Kind::RegisterByte : Kind::Register, 0, 0, regAddress(b), 0};
}

// The word a 'bitoff' byte names; a GPR's is kept as F0h..FFh.
std::uint32_t bitWordOf(std::uint8_t bitoff)
{
    // The untranslated F0h to FFh serves as a mark: operandText recognises a register's bit by
    // that range. The mark works because bit-addressable words lie far above it.
    return bitoff < 0xF0 ? bitWordAddress(bitoff) : bitoff;
}

Operand bitWord(std::uint8_t bitoff)
{
    if (bitoff >= 0xF0)
        return gpr(bitoff & 0xFu);
    return valueOf(Kind::BitWord, bitWordOf(bitoff));
}

Operand bit(std::uint8_t bitoff, unsigned n)
{
    // For a register, `number` is filled as well, since operandText prints the name from it and
    // not from `value`.
    return {Kind::Bit, static_cast<std::uint8_t>(bitoff >= 0xF0 ? bitoff & 0xF : 0),
            static_cast<std::uint8_t>(n & 0xF), bitWordOf(bitoff), 0};
}

std::uint32_t inSegment(std::uint32_t address, std::uint32_t offset)
{
    // A carry out of the offset is dropped instead of reaching the segment: segment 01h with
    // offset 10002h gives 010002h.
    return (address & 0xFF0000u) | (offset & 0xFFFFu);
}

std::uint32_t relative(std::uint32_t next, std::uint8_t rel)
{
    // The displacement counts words and is signed. The cast through int8_t extends the sign, and
    // unsigned wrapping then does the subtraction: next = 0E00Eh with FEh, which is -2 words,
    // gives 0E00Ah.
    return inSegment(next, next + 2u * static_cast<std::uint32_t>(static_cast<std::int8_t>(rel)));
}

// A data operand where `layout` puts it: `imm` is b2b3.
Operand dataOperand(OperandSlot slot, bool isByte, std::uint8_t b1, std::uint8_t b2,
                    std::uint16_t imm)
{
    const OperandAt at = operandAt(slot, b1);
    const Width width = isByte ? Width::Byte : Width::Word;
    switch (at.addressing) {
    case Addressing::None:
    case Addressing::Short: // resolved by operandAt
        break;
    case Addressing::Gpr:
        return gpr(at.number, width);
    case Addressing::Indirect:
        return withNumber(Kind::Indirect, at.number);
    case Addressing::PostIncrement:
        return withNumber(Kind::PostIncrement, at.number);
    case Addressing::PreDecrement:
        return withNumber(Kind::PreDecrement, at.number);
    case Addressing::Offset:
        return {Kind::Offset, static_cast<std::uint8_t>(at.number), 0, imm, 4};
    case Addressing::Reg:
        return reg(b1, width);
    case Addressing::Memory:
        return valueOf(Kind::Memory, imm);
    case Addressing::Data3:
    case Addressing::Data4:
        // The constant was packed into the instruction's second byte, so it arrives in `number`.
        // One digit makes operandText use the short decimal form.
        return valueOf(Kind::Immediate, at.number, 1);
    case Addressing::Immediate:
        // A byte operation takes its constant from b2 alone; b3 has no influence on the operand.
        return isByte ? valueOf(Kind::Immediate, b2, 2) : valueOf(Kind::Immediate, imm, 4);
    }
    return {};
}

// `prefix` and then `text`. Built by appending: a literal added in front of
// a temporary string inserts at its start, and GCC 12's optimiser then
// warns (-Wrestrict) of an overlap that cannot happen.
std::string prefixed(std::string_view prefix, const std::string& text)
{
    std::string result(prefix);
    result += text;
    return result;
}

} // namespace

std::string hexNumber(std::uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Digits above the requested count are cut off. `digits` must not exceed 8, as 9 would shift a
    // 32-bit value by 32, which is undefined.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
    if (text[0] > '9')
        text.insert(0, 1, '0');
    return text + 'h';
}

std::string operandText(const Operand& o)
{
    const std::string r = prefixed("R", std::to_string(o.number));
    switch (o.kind) {
    case Kind::None:
        return {};
    case Kind::Gpr:
        return r;
    case Kind::GprByte:
        return gprByteName(o.number);
    case Kind::Register:
    case Kind::RegisterByte:
    case Kind::BitWord:
        return wordName(o.value);
    // The mask lets through only even addresses from F000h up, so FE10h may get a name while FE11h
    // is printed as a number.
    case Kind::Memory:
        // Through DPP3 at its reset value the SFRs keep their names.
        if ((o.value & 0xF001) == 0xF000 && !sfrName(o.value).empty())
            return std::string(sfrName(o.value));
        return addressText(o.value);
    case Kind::Immediate:
        // The stored digit count picks the form: the value 5 reads "#5" with one digit, "#05h"
        // with two and "#0005h" with four.
        return prefixed("#", o.digits == 1 ? smallNumber(o.value) : hexNumber(o.value, o.digits));
    case Kind::Indirect:
        return "[" + r + "]";
    case Kind::PostIncrement:
        return "[" + r + "+]";
    case Kind::PreDecrement:
        return "[-" + r + "]";
    case Kind::Offset:
        return "[" + r + "+#" + hexNumber(o.value, 4) + "]";
    case Kind::Bit: {
        // This range marks a register's bit, see bitWordOf: value F2h with bit 3 reads "R2.3". It
        // must be tested before the name lookups, which expect a real address.
        if (o.value >= 0xF0 && o.value <= 0xFF)
            return r + "." + std::to_string(o.bit);
        // A bit with a name of its own uses it; otherwise the word's name or address is followed
        // by the bit number.
        if (const std::string_view name = bitName(o.value, o.bit); !name.empty())
            return std::string(name);
        return wordName(o.value) + "." + std::to_string(o.bit);
    }
    case Kind::Condition:
        return prefixed("cc_", std::string(conditionName(o.value)));
    case Kind::Target:
        // Only the offset is printed, so 012340h reads "02340h". Code that needs the segment must
        // use the operand's value or the instruction's target.
        return addressText(o.value);
    case Kind::Segment:
        return hexNumber(o.value, 2);
    case Kind::TrapNumber:
        return prefixed("#", hexNumber(o.value, 2));
    case Kind::Range:
        return prefixed("#", smallNumber(o.value));
    case Kind::Page:
        return prefixed("#", hexNumber(o.value, 4));
    }
    return {};
}

bool Instruction::mayContinue() const
{
    switch (flow) {
    case Flow::FallThrough:
    case Flow::Call:
    case Flow::ConditionalCall:
    case Flow::CallIndirect:
    // A trap counts like a call, because its handler can return to the instruction after it.
    case Flow::Trap:
        return true;
    case Flow::ConditionalJump:
    case Flow::JumpIndirect:
        // decode rewrites an unconditional direct jump to Flow::Jump but leaves an indirect one as
        // it is, so the flag has to decide here.
        return conditional;
    case Flow::Jump:
    case Flow::Return:
    case Flow::ReturnSegment:
    case Flow::ReturnPop:
    case Flow::ReturnInterrupt:
    case Flow::Halt:
    case Flow::Reset:
        return false;
    }
    return false;
}

bool Instruction::returns() const
{
    return flow == Flow::Return || flow == Flow::ReturnSegment || flow == Flow::ReturnPop ||
           flow == Flow::ReturnInterrupt;
}

Instruction decode(std::span<const std::uint8_t> bytes, std::uint32_t address)
{
    Instruction in;
    in.address = address & 0xFFFFFFu;
    // The defaults already describe this case: length 0, TooFewBytes and no description. Callers
    // must allow for the null description.
    if (bytes.empty())
        return in;
    const OpcodeDescription& d = describe(bytes[0]);
    in.description = &d;
    // Set before the checks, so a rejected instruction can carry a flow too; test valid() before
    // relying on it.
    in.flow = d.flow;
    // An undefined opcode needs only two bytes to pass, so that it can be reported as undefined
    // further down and not as too short.
    if (bytes.size() < 2 || (d.defined() && bytes.size() < d.length)) {
        in.problem = Instruction::Problem::TooFewBytes;
        return in;
    }
    if (address & 1) {
        in.problem = Instruction::Problem::OddAddress;
        return in;
    }
    const std::uint8_t op = bytes[0];
    const std::uint8_t b1 = bytes[1];
    // A two-byte form gets zeros here, so bytes that belong to the following instruction are
    // neither read nor required.
    const std::uint8_t b2 = d.length == 4 ? bytes[2] : 0;
    const std::uint8_t b3 = d.length == 4 ? bytes[3] : 0;
    const unsigned n = b1 >> 4;
    const unsigned m = b1 & 0xF;
    const std::uint16_t imm = word(b2, b3);
    // Relative jumps count from the end of the instruction, not from its start.
    const std::uint32_t next = inSegment(in.address, in.address + d.length);

    std::string mnemonic = d.mnemonic;
    std::array<Operand, 3> o{};
    // Two operands is the common case; forms with another number set `count` themselves, and it
    // controls how many are printed.
    unsigned count = 2;
    // The data forms by their layout; the rest by their own bytes below.
    if (const OperandLayout layout = operandLayout(d.form);
        layout.first.addressing != Addressing::None) {
        // The flag tells first operand from second, so the two can differ in width within one
        // instruction.
        o[0] = dataOperand(layout.first, isByteOperand(d.width, true), b1, b2, imm);
        if (layout.second.addressing == Addressing::None)
            count = 1;
        else
            o[1] = dataOperand(layout.second, isByteOperand(d.width, false), b1, b2, imm);
    }
    auto setCondition = [&](unsigned cc) {
        o[0] = valueOf(Kind::Condition, cc);
        // Condition 0 is cc_UC, which holds in every case and so does not make the instruction
        // conditional.
        in.conditional = cc != 0;
    };
    auto immediate = [&](std::uint32_t value, std::uint8_t digits) {
        return valueOf(Kind::Immediate, value, digits);
    };

    switch (d.form) {
    case Form::GprGpr:
    case Form::GprShort:
    case Form::RegMem:
    case Form::MemReg:
    case Form::RegImmediate:
    case Form::GprNibbleData:
    case Form::GprLow:
    case Form::GprHigh:
    case Form::GprMem:
    case Form::GprImmediate:
    case Form::IndirectMem:
    case Form::MemIndirect:
    case Form::PreDecrementGpr:
    case Form::GprPostIncrement:
    case Form::GprIndirect:
    case Form::IndirectGpr:
    case Form::IndirectIndirect:
    case Form::PostIncIndirect:
    case Form::IndirectPostInc:
    case Form::OffsetGpr:
    case Form::GprOffset:
    case Form::ExtendGprByte:
    case Form::Reg:
        break; // by their layout, above
    case Form::Undefined:
        in.problem = Instruction::Problem::UndefinedOpcode;
        return in;
    case Form::None:
        count = 0;
        break;
    case Form::Protected:
        // The second byte must be the opcode's complement and the last two must repeat it: B7h
        // needs 48h, B7h, B7h. Without the cast, ~op would be a negative int and never equal a
        // byte.
        if (b1 != static_cast<std::uint8_t>(~op) || b2 != op || b3 != op) {
            in.problem = Instruction::Problem::ProtectedForm;
            return in;
        }
        count = 0;
        break;
    case Form::BitFieldLow:
    case Form::BitFieldHigh: {
        const bool low = d.form == Form::BitFieldLow;
        // The two constants swap places between the forms: the first one printed is b2 in the low
        // form and b3 in the high form.
        o[0] = bitWord(b1);
        o[1] = immediate(low ? b2 : b3, 2);
        o[2] = immediate(low ? b3 : b2, 2);
        count = 3;
        break;
    }
    case Form::JumpRelative:
        // The condition sits in the opcode's high nibble: 3Dh means condition 3.
        setCondition(op >> 4);
        o[1] = valueOf(Kind::Target, relative(next, b1));
        in.target = o[1].value;
        break;
    case Form::BitOfOpcode:
        o[0] = bit(b1, op >> 4);
        count = 1;
        break;
    case Form::BitBit:
        // The operand printed first is encoded last: it takes b2 and the low nibble of b3, the
        // second takes b1 and the high nibble.
        o[0] = bit(b2, b3 & 0xFu);
        o[1] = bit(b1, b3 >> 4);
        break;
    case Form::BitJump:
        // Here the bit number is the high nibble of b3, and the displacement is b2, since b1
        // already names the word.
        o[0] = bit(b1, b3 >> 4);
        o[1] = valueOf(Kind::Target, relative(next, b2));
        in.target = o[1].value;
        in.conditional = true;
        break;
    case Form::TrapNumber:
        o[0] = valueOf(Kind::TrapNumber, b1 >> 1);
        // Vectors are four bytes apart: b1 = 20h is trap 10h, whose vector is at 40h.
        in.target = 4u * (b1 >> 1);
        count = 1;
        break;
    case Form::ConditionIndirect:
        setCondition(n);
        o[1] = withNumber(Kind::Indirect, m);
        // The destination depends on a register at run time, so `target` stays empty and only the
        // register is recorded.
        in.targetRegister = static_cast<std::uint8_t>(m);
        break;
    case Form::CallRelative:
        o[0] = valueOf(Kind::Target, relative(next, b1));
        in.target = o[0].value;
        count = 1;
        break;
    case Form::Sequence:
        // The top two bits choose the mnemonic, and only 0 and 2 are accepted. Bits 4 and 5 hold
        // the count less one: B0h gives EXTR with a range of 4.
        if (b1 >> 6 != 0 && b1 >> 6 != 2) {
            in.problem = Instruction::Problem::UndefinedOpcode;
            return in;
        }
        mnemonic = b1 >> 6 == 0 ? "ATOMIC" : "EXTR";
        o[0] = valueOf(Kind::Range, ((b1 >> 4) & 3u) + 1);
        count = 1;
        break;
    case Form::ConditionAbsolute:
        setCondition(n);
        o[1] = valueOf(Kind::Target, inSegment(in.address, imm));
        in.target = o[1].value;
        break;
    case Form::SegmentAbsolute:
        o[0] = valueOf(Kind::Segment, b1);
        // The shift binds tighter than the or, so b1 = 01h and imm = 2340h give 012340h. Unlike
        // the other absolute forms, this one ignores the segment of the instruction's address.
        o[1] = valueOf(Kind::Target, static_cast<std::uint32_t>(b1) << 16 | imm);
        in.target = o[1].value;
        break;
    case Form::RegAbsolute:
        o[0] = reg(b1, Width::Word);
        o[1] = valueOf(Kind::Target, inSegment(in.address, imm));
        in.target = o[1].value;
        break;
    case Form::ExtendValue:
    case Form::ExtendGpr: {
        static constexpr const char* kKinds[4] = {"EXTS", "EXTP", "EXTSR", "EXTPR"};
        // The top two bits index the table, whose odd entries take a page and even ones a segment.
        // 50h selects EXTP with a range of 2. When the operand is a register, its number comes
        // from b1 and this distinction affects only the mnemonic.
        const unsigned kind = b1 >> 6;
        mnemonic = kKinds[kind];
        if (d.form == Form::ExtendGpr)
            o[0] = gpr(m);
        else if (kind & 1)
            o[0] = valueOf(Kind::Page, imm & 0x3FFu);
        else
            o[0] = valueOf(Kind::Immediate, b2, 2);
        o[1] = valueOf(Kind::Range, ((b1 >> 4) & 3u) + 1);
        break;
    }
    }

    // cc_UC makes a conditional form an unconditional one.
    if (!in.conditional && in.flow == Flow::ConditionalJump)
        in.flow = Flow::Jump;
    // Must run after the switch, because setCondition decides there whether the condition is real.
    if (!in.conditional && in.flow == Flow::ConditionalCall)
        in.flow = Flow::Call;

    // A non-zero length is what makes valid() true, so it is set only once no rejection can
    // follow.
    in.length = d.length;
    for (unsigned i = 0; i < d.length; ++i)
        in.bytes[i] = bytes[i];
    in.problem = Instruction::Problem::None;
    in.operand = o;
    in.operandCount = static_cast<std::uint8_t>(count);
    in.mnemonic = mnemonic;
    for (unsigned i = 0; i < count; ++i) {
        if (i != 0)
            in.operands += ',';
        in.operands += operandText(o[i]);
    }
    in.text = in.operands.empty() ? mnemonic : mnemonic + " " + in.operands;
    return in;
}

} // namespace c166
