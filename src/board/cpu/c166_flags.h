#pragma once

// The flag rules of the C166, in one place for every group: the ALU's (ADD
// .. OR, and CMPI/CMPD and NEG by the rules of CMP and SUB), a move's, a
// complement's and the shifts'. Both the core's run of every instruction
// and its fast run of the simple ones take their flags from here.

#include "c166_registers.h"

#include <cstdint>

namespace c166 {

inline std::uint16_t flagNZ(std::uint16_t value, std::uint16_t msb)
{
    return static_cast<std::uint16_t>((value == 0 ? kPswZ : 0) | ((value & msb) != 0 ? kPswN : 0));
}

// ADD, ADDC, SUB, SUBC, CMP, XOR, AND, OR (kind 0..7) of a and b, bytes when
// msb is 80h: the result, and its flags by the manual's rules in `flags`.
// For a sum or a difference in 32 bits the sign bit of the result is N and
// the bit above it the carry or borrow, so both come out of one shift; V is
// the sign bit of its rule moved to bit 2.
// Inlined, so that where kind and msb are constants only their rules are
// compiled.
[[gnu::always_inline]] inline std::uint16_t aluResult(unsigned kind, std::uint32_t a,
                                                      std::uint32_t b, std::uint16_t psw,
                                                      std::uint16_t msb, std::uint16_t& flags)
{
    const unsigned sign = msb == 0x80 ? 7 : 15;
    const std::uint32_t carryIn = (kind == 1 || kind == 3) ? (psw & kPswC) >> 1 : 0;
    std::uint32_t r;
    std::uint32_t f;
    switch (kind) {
    case 0: // ADD
    case 1: // ADDC
        r = a + b + carryIn;
        f = (r >> sign & 3) | ((a ^ r) & (b ^ r) & msb) >> (sign - 2);
        break;
    case 2: // SUB
    case 3: // SUBC
    case 4: // CMP
        r = a - b - carryIn;
        f = (r >> sign & 3) | ((a ^ b) & (a ^ r) & msb) >> (sign - 2);
        break;
    case 5:
        r = a ^ b;
        f = r >> sign & 1;
        break;
    case 6:
        r = a & b;
        f = r >> sign & 1;
        break;
    default:
        r = a | b;
        f = r >> sign & 1;
        break;
    }
    const auto result = static_cast<std::uint16_t>(r & (2u * msb - 1));
    // ADDC and SUBC keep Z only while the whole multiple-precision result is 0.
    const bool zero = result == 0 && ((kind != 1 && kind != 3) || (psw & kPswZ) != 0);
    f |= static_cast<std::uint32_t>(zero) << 3 | static_cast<std::uint32_t>(b == msb) << 4;
    flags = static_cast<std::uint16_t>(f);
    return result;
}

// The flags a move sets from the value moved: E, Z and N (C and V stay).
inline std::uint16_t moveFlagsOf(std::uint16_t value, std::uint16_t msb)
{
    return static_cast<std::uint16_t>((value == msb ? kPswE : 0) | flagNZ(value, msb));
}

// ROL, ROR, SHL, SHR, ASHR (by the opcode's row) of v by count (0..15): the
// result, and its flags by the manual's rules in `flags`.
inline std::uint16_t shiftWord(std::uint8_t op, std::uint16_t v, unsigned count, std::uint16_t& flags)
{
    count &= 0xF;
    std::uint16_t r = v;
    flags = 0;
    if (count != 0) {
        const std::uint16_t outRight = static_cast<std::uint16_t>((v >> (count - 1)) & 1);
        const bool lostRight = (v & ((1u << (count - 1)) - 1)) != 0;
        switch (op) {
        case 0x0C: // ROL
        case 0x1C:
            r = static_cast<std::uint16_t>(v << count | v >> (16 - count));
            flags = (r & 1) ? kPswC : 0;
            break;
        case 0x2C: // ROR
        case 0x3C:
            r = static_cast<std::uint16_t>(v >> count | v << (16 - count));
            flags = static_cast<std::uint16_t>((outRight ? kPswC : 0) | (lostRight ? kPswV : 0));
            break;
        case 0x4C: // SHL
        case 0x5C:
            r = static_cast<std::uint16_t>(v << count);
            flags = ((v >> (16 - count)) & 1) ? kPswC : 0;
            break;
        case 0x6C: // SHR
        case 0x7C:
            r = static_cast<std::uint16_t>(v >> count);
            flags = static_cast<std::uint16_t>((outRight ? kPswC : 0) | (lostRight ? kPswV : 0));
            break;
        default: // ASHR
            r = static_cast<std::uint16_t>(static_cast<std::int16_t>(v) >> count);
            flags = static_cast<std::uint16_t>((outRight ? kPswC : 0) | (lostRight ? kPswV : 0));
            break;
        }
    }
    flags = static_cast<std::uint16_t>(flags | flagNZ(r, 0x8000));
    return r;
}

// CPL, CPLB: N and Z of the result, E of the source; C and V cleared.
inline std::uint16_t complementFlagsOf(std::uint16_t source, std::uint16_t result,
                                       std::uint16_t msb)
{
    return static_cast<std::uint16_t>((source == msb ? kPswE : 0) | flagNZ(result, msb));
}

} // namespace c166
