#include "c166_core.h"

#include "c166_bytes.h"
#include "c166_flags.h"
#include "c166_isa.h"
#include "c166_registers.h"

namespace c166 {

// One instruction: the columns that are the same in every row, the ALU
// rows, then each first byte.
void Core::execute(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const unsigned n = b1 >> 4;
    const unsigned m = b1 & 0xF;
    const unsigned low = op & 0xF;

    // The columns that are the same in every row.
    if (low == 0xD) { // JMPR cc, rel
        if (condition(op >> 4))
            jump(static_cast<std::uint16_t>(m_next + 2 * static_cast<std::int8_t>(b1)));
        return;
    }
    if (low == 0xE || low == 0xF) { // BCLR, BSET bitoff.(op >> 4)
        const std::uint32_t at = bitWord(b1);
        const std::uint16_t value = readWord(at);
        if (m_stop)
            return;
        const unsigned q = op >> 4;
        setFlags(kPswFlags, ((value >> q) & 1) ? kPswN : kPswZ);
        writeWord(at,
                  static_cast<std::uint16_t>(low == 0xF ? value | 1u << q : value & ~(1u << q)));
        return;
    }
    if (op < 0x80 && low <= 9) {
        alu(op, b1, b2, b3);
        return;
    }

    auto moveFlags = [this](std::uint16_t value, std::uint16_t msb) {
        setFlags(kPswE | kPswZ | kPswN, moveFlagsOf(value, msb));
    };
    // CMPI/CMPD compare as CMP does.
    constexpr unsigned kCmp = static_cast<unsigned>(AluOperation::Cmp);
    const std::uint16_t imm = word(b2, b3);

    switch (op) {
    // --- bit fields and multiply, divide, prioritize ---
    case 0x0A:   // BFLDL bitoff, #mask8, #data8
    case 0x1A: { // BFLDH bitoff, #data8, #mask8
        const std::uint32_t at = bitWord(b1);
        const std::uint16_t value = readWord(at);
        if (m_stop)
            return;
        std::uint16_t r;
        if (op == 0x0A)
            r = static_cast<std::uint16_t>((value & ~b2) | b3);
        else
            r = static_cast<std::uint16_t>((value & ~(b3 << 8)) | b2 << 8);
        setFlags(kPswFlags, flagNZ(r, 0x8000));
        writeWord(at, r);
        return;
    }
    case 0x0B: { // MUL Rw, Rw
        const std::int32_t p =
            static_cast<std::int16_t>(gpr(n)) * static_cast<std::int16_t>(gpr(m));
        store(kMdh, static_cast<std::uint16_t>(static_cast<std::uint32_t>(p) >> 16));
        store(kMdl, static_cast<std::uint16_t>(p));
        store(kMdc, static_cast<std::uint16_t>(load(kMdc) | kMdcMdriu));
        setFlags(kPswFlags, static_cast<std::uint16_t>((p == 0 ? kPswZ : 0) | (p < 0 ? kPswN : 0) |
                                                       (p < -32768 || p > 32767 ? kPswV : 0)));
        return;
    }
    case 0x1B: { // MULU Rw, Rw
        const std::uint32_t p = static_cast<std::uint32_t>(gpr(n)) * gpr(m);
        store(kMdh, static_cast<std::uint16_t>(p >> 16));
        store(kMdl, static_cast<std::uint16_t>(p));
        store(kMdc, static_cast<std::uint16_t>(load(kMdc) | kMdcMdriu));
        setFlags(kPswFlags,
                 static_cast<std::uint16_t>((p == 0 ? kPswZ : 0) | ((p >> 31) ? kPswN : 0) |
                                            (p > 0xFFFF ? kPswV : 0)));
        return;
    }
    case 0x2B: { // PRIOR Rw, Rw
        std::uint16_t v = gpr(m);
        std::uint16_t count = 0;
        if (v != 0)
            while ((v & 0x8000) == 0 && count != 15) {
                v = static_cast<std::uint16_t>(v << 1);
                ++count;
            }
        setFlags(kPswFlags, gpr(m) == 0 ? kPswZ : 0);
        setGpr(n, count);
        return;
    }
    case 0x4B:
    case 0x5B:
    case 0x6B:
    case 0x7B:
        divide(op, gpr(m));
        return;

    // --- shifts and rotates: Rw, Rw and Rw, #data4 ---
    case 0x0C:
    case 0x2C:
    case 0x4C:
    case 0x6C:
    case 0xAC:
        shift(op, n, gpr(m));
        return;
    case 0x1C:
    case 0x3C:
    case 0x5C:
    case 0x7C:
    case 0xBC:
        shift(op, m, n);
        return;

    // --- bit to bit ---
    case 0x2A:
    case 0x3A:
    case 0x4A:
    case 0x5A:
    case 0x6A:
    case 0x7A:
        bitPair(op, b1, b2, b3);
        return;
    case 0x8A:
    case 0x9A:
    case 0xAA:
    case 0xBA:
        bitJump(op, b1, b2, b3);
        return;

    // --- compare and loop ---
    case 0x80: // CMPI1 Rw, #data4
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0x82: // CMPI1 Rw, mem
    case 0x92:
    case 0xA2:
    case 0xB2:
    case 0x86: // CMPI1 Rw, #data16
    case 0x96:
    case 0xA6:
    case 0xB6: {
        const unsigned form = op & 0xF;
        std::uint16_t b = static_cast<std::uint16_t>(n);
        if (form == 2)
            b = readWord(dataAddress(imm));
        else if (form == 6)
            b = imm;
        if (m_stop)
            return;
        const std::uint16_t a = gpr(m);
        std::uint16_t flags = 0;
        aluResult(kCmp, a, b, m_psw, 0x8000, flags);
        setFlags(kPswFlags, flags);
        static constexpr int kStep[4] = {1, 2, -1, -2}; // CMPI1, CMPI2, CMPD1, CMPD2
        setGpr(m, static_cast<std::uint16_t>(a + kStep[(op >> 4) - 8]));
        return;
    }
    case 0x81: // NEG, CPL, NEGB, CPLB
    case 0x91:
    case 0xA1:
    case 0xB1:
        negateOrComplement(op, b1);
        return;

    // --- moves ---
    case 0xF0: // MOV[B] Rn, Rm
    case 0xF1:
    case 0xE0: // MOV[B] Rn, #data4
    case 0xE1:
    case 0xE6: // MOV[B] reg, #data16/#data8
    case 0xE7:
    case 0xA8: // MOV[B] Rn, [Rm]
    case 0xA9:
    case 0x98: // MOV[B] Rn, [Rm+]
    case 0x99:
    case 0xB8: // MOV[B] [Rm], Rn
    case 0xB9:
    case 0x88: // MOV[B] [-Rm], Rn
    case 0x89:
    case 0xC8: // MOV[B] [Rn], [Rm]
    case 0xC9:
    case 0xD8: // MOV[B] [Rn+], [Rm]
    case 0xD9:
    case 0xE8: // MOV[B] [Rn], [Rm+]
    case 0xE9:
    case 0xD4: // MOV[B] Rn, [Rm + #data16]
    case 0xF4:
    case 0xC4: // MOV[B] [Rm + #data16], Rn
    case 0xE4:
    case 0x84: // MOV[B] [Rm], mem
    case 0xA4:
    case 0x94: // MOV[B] mem, [Rm]
    case 0xB4:
    case 0xF2: // MOV[B] reg, mem
    case 0xF3:
    case 0xF6: // MOV[B] mem, reg
    case 0xF7:
        move(op, b1, b2, b3);
        return;
    case 0xC0: // MOVBZ, MOVBS Rw, Rb
    case 0xD0:
    case 0xC2: // MOVBZ, MOVBS reg, mem
    case 0xD2:
    case 0xC5: // MOVBZ, MOVBS mem, reg
    case 0xD5:
        moveExtended(op, b1, b2, b3);
        return;

    // --- jumps, calls, returns ---
    case 0xEA: // JMPA cc, caddr
        if (condition(n))
            jump(imm);
        return;
    case 0x9C: // JMPI cc, [Rw]
        if (condition(n))
            jump(gpr(m));
        return;
    case 0xFA: // JMPS seg, caddr
        if (jump(imm))
            setCsp(b1);
        return;
    case 0xCA:   // CALLA cc, caddr
    case 0xAB: { // CALLI cc, [Rw]
        if (!condition(n))
            return;
        const std::uint16_t back = m_next;
        if (jump(op == 0xCA ? imm : gpr(m)))
            push(back);
        return;
    }
    case 0xBB: { // CALLR rel
        const std::uint16_t back = m_next;
        jump(static_cast<std::uint16_t>(m_next + 2 * static_cast<std::int8_t>(b1)));
        push(back);
        return;
    }
    case 0xDA: { // CALLS seg, caddr
        const std::uint16_t back = m_next;
        if (!jump(imm))
            return;
        push(m_csp);
        push(back);
        setCsp(b1);
        return;
    }
    case 0xE2: { // PCALL reg, caddr
        const std::uint16_t v = readWord(regWord(b1));
        const std::uint16_t back = m_next;
        if (m_stop || !jump(imm))
            return;
        moveFlags(v, 0x8000);
        push(v);
        push(back);
        return;
    }
    case 0xCB: // RET
        if (returnsToEven())
            jump(pop());
        return;
    case 0xDB: { // RETS
        if (!returnsToEven())
            return;
        const std::uint16_t target = pop();
        const std::uint16_t segment = pop();
        if (jump(target))
            setCsp(static_cast<std::uint8_t>(segment));
        return;
    }
    case 0xEB: { // RETP reg
        if (!returnsToEven())
            return;
        const std::uint16_t target = pop();
        const std::uint16_t v = pop();
        if (!jump(target))
            return;
        moveFlags(v, 0x8000);
        writeWord(regWord(b1), v);
        return;
    }
    case 0xFB: { // RETI
        if (!returnsToEven())
            return;
        const std::uint16_t target = pop();
        std::uint16_t segment = m_csp;
        if ((load(kSyscon) & kSysconSgtdis) == 0)
            segment = pop();
        const std::uint16_t restored = pop();
        if (!jump(target))
            return;
        setCsp(static_cast<std::uint8_t>(segment));
        m_psw = static_cast<std::uint16_t>(restored & kPswWritable);
        return;
    }
    case 0x9B: // TRAP #trap7
        trap(static_cast<std::uint8_t>(b1 >> 1));
        return;

    // --- system stack ---
    case 0xEC: { // PUSH reg
        const std::uint16_t v = readWord(regWord(b1));
        moveFlags(v, 0x8000);
        push(v);
        return;
    }
    case 0xFC: { // POP reg
        const std::uint16_t v = pop();
        moveFlags(v, 0x8000);
        writeWord(regWord(b1), v);
        return;
    }
    case 0xC6:   // SCXT reg, #data16
    case 0xD6: { // SCXT reg, mem
        const std::uint32_t reg = regWord(b1);
        const std::uint16_t old = readWord(reg);
        const std::uint16_t v = op == 0xC6 ? imm : readWord(dataAddress(imm));
        if (m_stop)
            return;
        push(old);
        writeWord(reg, v);
        return;
    }

    // --- system control ---
    case 0xCC: // NOP
        return;
    case 0x87: // IDLE
    case 0x97: // PWRDN
    case 0xA5: // DISWDT
    case 0xA7: // SRVWDT
    case 0xB5: // EINIT
    case 0xB7: // SRST
        system(op, b1, b2, b3);
        return;
    case 0xD1: { // ATOMIC, EXTR #irang2
        const unsigned sub = b1 >> 6;
        if (sub == 0 || sub == 2) {
            extend(0, ((b1 >> 4) & 3) + 1, 0);
            m_ext = Ext::None;
            m_extRegisters = sub == 2;
            return;
        }
        break;
    }
    case 0xDC: // EXTP, EXTS, EXTPR, EXTSR Rw, #irang2
        extend(static_cast<std::uint8_t>(b1 >> 6), ((b1 >> 4) & 3) + 1, gpr(m));
        return;
    case 0xD7: // EXTP, EXTS, EXTPR, EXTSR #pag/#seg, #irang2
        extend(static_cast<std::uint8_t>(b1 >> 6), ((b1 >> 4) & 3) + 1,
               static_cast<std::uint16_t>(b2 | (b3 & 3) << 8));
        return;
    default:
        break;
    }
    fault(kTfrUndopc, std::string("undefined opcode ") + hex(op, 2) +
                          (describe(op).defined() ? std::string(" form ") + hex(b1, 2) : ""));
}

} // namespace c166
