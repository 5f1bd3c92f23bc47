#include "c166_core.h"

#include "c166_bytes.h"
#include "c166_flags.h"
#include "c166_isa.h"
#include "c166_registers.h"

// The groups of instructions that have a handler of their own: ADD .. OR,
// shifts, divisions, bit to bit, jumps on a bit, the EXT sequences and
// the protected system instructions.

namespace c166 {

// ADD, ADDC, SUB, SUBC, CMP, XOR, AND, OR and their byte forms: the
// opcode's high nibble is the operation, the description's form the
// operands. A [Ri+] source moves its pointer before the result is stored.
void Core::alu(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const OpcodeDescription& d = describe(op);
    const unsigned kind = op >> 4;
    const bool isByte = d.width == Width::Byte;
    const Operands o = operandsOf(d.form, d.width, b1, b2, b3);
    const std::uint16_t a = fetch(o.destination, isByte);
    const std::uint16_t b = fetch(o.source, isByte);
    if (m_stop)
        return;
    if (o.pointer >= 0)
        setGpr(static_cast<unsigned>(o.pointer), o.pointerValue);
    std::uint16_t flags = 0;
    const std::uint16_t r = aluResult(kind, a, b, m_psw, isByte ? 0x80 : 0x8000, flags);
    setFlags(kPswFlags, flags);
    if (kind != static_cast<unsigned>(AluOperation::Cmp))
        put(o.destination, isByte, r);
}

void Core::shift(std::uint8_t op, unsigned n, unsigned count)
{
    std::uint16_t flags = 0;
    const std::uint16_t r = shiftWord(op, gpr(n), count, flags);
    setFlags(kPswFlags, flags);
    setGpr(n, r);
}

void Core::divide(std::uint8_t op, std::uint16_t divisor)
{
    store(kMdc, static_cast<std::uint16_t>(load(kMdc) | kMdcMdriu));
    const std::uint16_t mdl = load(kMdl);
    const std::uint16_t mdh = load(kMdh);
    bool overflow = divisor == 0;
    std::uint16_t quotient = 0;
    std::uint16_t remainder = 0;
    if (!overflow) {
        switch (op) {
        case 0x4B: { // DIV
            const int q = static_cast<std::int16_t>(mdl) / static_cast<std::int16_t>(divisor);
            const int rem = static_cast<std::int16_t>(mdl) % static_cast<std::int16_t>(divisor);
            quotient = static_cast<std::uint16_t>(q);
            remainder = static_cast<std::uint16_t>(rem);
            break;
        }
        case 0x5B: // DIVU
            quotient = static_cast<std::uint16_t>(mdl / divisor);
            remainder = static_cast<std::uint16_t>(mdl % divisor);
            break;
        case 0x6B: { // DIVL
            const auto md = static_cast<std::int64_t>(
                static_cast<std::int32_t>(static_cast<std::uint32_t>(mdh) << 16 | mdl));
            const std::int64_t d = static_cast<std::int16_t>(divisor);
            const std::int64_t q = md / d;
            overflow = q < -32768 || q > 32767;
            quotient = static_cast<std::uint16_t>(q);
            remainder = static_cast<std::uint16_t>(md % d);
            break;
        }
        default: { // DIVLU
            const std::uint32_t md = static_cast<std::uint32_t>(mdh) << 16 | mdl;
            const std::uint32_t q = md / divisor;
            overflow = q > 0xFFFF;
            quotient = static_cast<std::uint16_t>(q);
            remainder = static_cast<std::uint16_t>(md % divisor);
            break;
        }
        }
    }
    if (overflow) {
        // The manual calls the result invalid; MD is left as it was.
        setFlags(kPswFlags, static_cast<std::uint16_t>(kPswV | flagNZ(mdl, 0x8000)));
        return;
    }
    store(kMdl, quotient);
    store(kMdh, remainder);
    setFlags(kPswFlags, flagNZ(quotient, 0x8000));
}

void Core::bitPair(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const std::uint16_t source = readWord(bitWord(b1));
    const std::uint32_t to = bitWord(b2);
    const std::uint16_t target = readWord(to);
    if (m_stop)
        return;
    const bool s = (source >> (b3 >> 4)) & 1;
    const unsigned z = b3 & 0xF;
    const bool d = (target >> z) & 1;
    bool result = d;
    std::uint16_t flags = 0;
    switch (op) {
    case 0x4A: // BMOV
    case 0x3A: // BMOVN
        result = op == 0x4A ? s : !s;
        flags = s ? kPswN : kPswZ;
        break;
    default: // BCMP, BOR, BAND, BXOR
        flags = static_cast<std::uint16_t>((!(d || s) ? kPswZ : 0) | ((d || s) ? kPswV : 0) |
                                           ((d && s) ? kPswC : 0) | ((d != s) ? kPswN : 0));
        if (op == 0x5A)
            result = d || s;
        else if (op == 0x6A)
            result = d && s;
        else if (op == 0x7A)
            result = d != s;
        break;
    }
    setFlags(kPswFlags, flags);
    if (op == 0x2A)
        return;
    writeWord(to, static_cast<std::uint16_t>(result ? target | 1u << z : target & ~(1u << z)));
}

void Core::bitJump(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const std::uint32_t at = bitWord(b1);
    const std::uint16_t value = readWord(at);
    if (m_stop)
        return;
    const unsigned q = b3 >> 4;
    const bool bit = (value >> q) & 1;
    const auto target = static_cast<std::uint16_t>(m_next + 2 * static_cast<std::int8_t>(b2));
    switch (op) {
    case 0x8A: // JB
        if (bit)
            jump(target);
        return;
    case 0x9A: // JNB
        if (!bit)
            jump(target);
        return;
    case 0xAA: // JBC
        setFlags(kPswFlags, bit ? kPswN : kPswZ);
        if (bit && jump(target))
            writeWord(at, static_cast<std::uint16_t>(value & ~(1u << q)));
        return;
    default: // JNBS
        setFlags(kPswFlags, bit ? kPswN : kPswZ);
        if (!bit && jump(target))
            writeWord(at, static_cast<std::uint16_t>(value | 1u << q));
        return;
    }
}

void Core::extend(std::uint8_t sub, unsigned count, std::uint16_t value)
{
    // One counter for every kind: a new sequence replaces the one running.
    // It counts the instructions after this one.
    m_extCount = count + 1;
    m_attention = true;
    m_extRegisters = sub >= 2;
    if (sub & 1) {
        m_ext = Ext::Page;
        m_extBase = (value & 0x3FFu) << 14;
    } else {
        m_ext = Ext::Segment;
        m_extBase = (value & 0xFFu) << 16;
    }
}

void Core::system(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    // Protected instructions: the second byte is the first complemented,
    // the third and fourth repeat the first.
    if (b1 != static_cast<std::uint8_t>(~op) || b2 != op || b3 != op) {
        fault(kTfrPrtflt, std::string("protected instruction ") + describe(op).mnemonic +
                              " with wrong bytes");
        return;
    }
    switch (op) {
    case 0x87: // IDLE: nothing will wake the CPU
        m_idle = true;
        return;
    case 0xB7: // SRST
        m_stop = true;
        m_event = {Stop::SoftwareReset, m_current, kTrapReset, 0,
                   "software reset (SRST) at " + hex(m_current, 6)};
        return;
    default: // DISWDT, EINIT, SRVWDT: no watchdog; PWRDN: the NMI pin is high
        return;
    }
}

} // namespace c166
