#include "c166_core.h"

#include "c166_isa.h"
#include "c166_registers.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace c166 {

namespace {

std::string hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, static_cast<unsigned>(value));
    return text;
}

// States per instruction with its fetch: from the internal RAM 4 (2-byte)
// or 6 (4-byte) more; from anywhere else, taken as a 16-bit external bus
// without wait states, one bus cycle of 2 states per word.
struct Timing
{
    std::array<std::uint8_t, 256> external{};
    std::array<std::uint8_t, 256> internalRam{};
};

Timing makeTiming()
{
    Timing t;
    for (unsigned op = 0; op < 256; ++op) {
        const OpcodeDescription& d = describe(static_cast<std::uint8_t>(op));
        t.external[op] = static_cast<std::uint8_t>(d.states + d.length);
        t.internalRam[op] = static_cast<std::uint8_t>(d.states + (d.length == 2 ? 4 : 6));
    }
    return t;
}

const Timing& timing()
{
    static const Timing t = makeTiming();
    return t;
}

// The condition codes as a table by the flags E Z V C N (PSW bits 4..0).
std::array<std::array<bool, 32>, 16> makeConditions()
{
    std::array<std::array<bool, 32>, 16> table{};
    for (unsigned cc = 0; cc < 16; ++cc)
        for (unsigned f = 0; f < 32; ++f)
            table[cc][f] = conditionHolds(cc, f);
    return table;
}

// A word of the register bank, low byte first as the C166 keeps it.
std::uint16_t loadWord(const std::uint8_t* at)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

void storeWord(std::uint8_t* at, std::uint16_t value)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, 2);
        return;
    }
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

const std::array<std::array<bool, 32>, 16> Core::kConditions = makeConditions();

namespace {

const std::uint8_t kZeroPage[BoardMemory::kPageSize] = {};

std::uint16_t flagNZ(std::uint16_t value, std::uint16_t msb)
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
std::uint16_t moveFlagsOf(std::uint16_t value, std::uint16_t msb)
{
    return static_cast<std::uint16_t>((value == msb ? kPswE : 0) | flagNZ(value, msb));
}

// ROL, ROR, SHL, SHR, ASHR (by the opcode's row) of v by count (0..15): the
// result, and its flags by the manual's rules in `flags`.
std::uint16_t shiftWord(std::uint8_t op, std::uint16_t v, unsigned count, std::uint16_t& flags)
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

// What an instruction costs from the external bus and from the internal
// RAM (as in the timing tables), for the instructions below: 2 or 4 bytes,
// the minimum state time.
constexpr unsigned kSimplestStates = 2; // NOP's, MOV Rw,Rw's, ...
constexpr unsigned kFastExternal = kSimplestStates + 2;
constexpr unsigned kFastInternal = kSimplestStates + 4;

// --- the fast run --------------------------------------------------------------
// The register and plain-memory instructions that loops and their bodies
// are made of run in a function of their own, a switch on the first byte
// with each ALU operation compiled on its own, so that everything they
// touch stays in machine registers.

// Where such a run starts and what it has spent, and what it leaves.
struct FastRun
{
    std::uint16_t ip;
    std::uint16_t psw;
    std::uint64_t states;
    std::uint64_t instructions;
};

// What such a run reads and writes: the page of code the IP lies in (a
// write into it changes what the next fetch reads: the page is there, as the
// writing instruction is in it), the register bank, the page of the SFRs
// and the internal RAM (the DPPs, the system stack) and the memory.
struct FastView
{
    const std::uint8_t* code;
    std::uint8_t* gprs;
    std::uint8_t* top;
    BoardMemory* memory;
};

// A data address through the DPPs, and whether a word there is plain
// memory: even, and neither an SFR nor an ESFR with rules of its own.
std::uint32_t pagedAddress(const std::uint8_t* top, std::uint16_t address)
{
    const std::uint32_t page = loadWord(top + (kDpp0 & 0xFFF) + 2u * (address >> 14)) & 0x3FFu;
    return page << 14 | (address & 0x3FFFu);
}

bool plainWord(std::uint32_t address)
{
    const std::uint32_t area = address & 0xFFFE00;
    return (address & 1) == 0 && area != kSfrBase && area != kEsfrBase;
}

// Runs such instructions from the even IP on, each costing its minimum
// states (`cost` for 2 bytes, 2 more for 4, a taken branch 2 more), until
// the budget is spent, the IP leaves the code's page (in the page of the
// internal RAM: reaches the SFRs, where the PSW in memory is not the live
// one), or an instruction comes that it does not do (or not in this form or
// place): then it returns true with the IP on that one. Cost and end are
// compiled in, which leaves machine registers free.
template <bool byStates, bool internalRam>
[[gnu::noinline]] bool runFast(FastRun& run, const FastView& view, std::uint64_t budget)
{
    constexpr unsigned cost = internalRam ? kFastInternal : kFastExternal;
    constexpr unsigned end =
        internalRam ? kSfrBase & (BoardMemory::kPageSize - 1) : BoardMemory::kPageSize;
    const std::uint8_t* const code = view.code;
    std::uint8_t* const gprs = view.gprs;
    // The IP as its page's start and the offset in the page, which stays even.
    const auto base = static_cast<unsigned>(run.ip & ~(BoardMemory::kPageSize - 1));
    unsigned at = run.ip & (BoardMemory::kPageSize - 1);
    std::uint8_t* const top = view.top;
    const auto sfr = [top](std::uint32_t address) { return loadWord(top + (address & 0xFFF)); };
    std::uint16_t psw = run.psw;
    // What this call spends as the budget counts, what it may spend (the
    // caller calls with some left), and the states spent beyond `cost` per
    // instruction (taken branches, second words, calls and returns).
    std::uint64_t spent = 0;
    const std::uint64_t left = budget - (byStates ? run.states : run.instructions);
    std::uint64_t extra = 0;
    bool other = false;
    const auto word = [gprs](unsigned n) { return loadWord(gprs + 2 * n); };
    // ADD .. OR (kind 0..7) on a GPR; CMP keeps it.
    const auto alu = [&](unsigned kind, unsigned n, std::uint16_t b) __attribute__((always_inline))
    {
        std::uint16_t flags = 0;
        const std::uint16_t r = aluResult(kind, word(n), b, psw, 0x8000, flags);
        psw = static_cast<std::uint16_t>((psw & ~kPswFlags) | flags);
        if (kind != 4)
            storeWord(gprs + 2 * n, r);
    };
    const auto moveFlags = [&](std::uint16_t v) __attribute__((always_inline))
    {
        psw = static_cast<std::uint16_t>((psw & ~(kPswE | kPswZ | kPswN)) | moveFlagsOf(v, 0x8000));
    };
    const auto mov = [&](unsigned n, std::uint16_t v) __attribute__((always_inline))
    {
        moveFlags(v);
        storeWord(gprs + 2 * n, v);
    };

    for (;;) {
        const std::uint16_t opcode = loadWord(code + at);
        const auto op = static_cast<std::uint8_t>(opcode);
        const auto b1 = static_cast<std::uint8_t>(opcode >> 8);
        // A 4-byte instruction on a GPR is done here when its second word is
        // in the run's part of the page; it costs 2 states more.
        const auto gprAndWord = [&] { return at + 4 <= end && b1 >= 0xF0; };
        const auto imm = [&] { return loadWord(code + at + 2); };
        // An instruction that takes n states more than the simplest.
        const auto slower = [&](unsigned n) {
            extra += n;
            if constexpr (byStates)
                spent += n;
        };
        const auto secondWord = [&] {
            at += 2;
            slower(2);
        };
        switch (op) {
        case 0x1D: // JMPR cc, rel: an even IP plus words stays even
        case 0x2D:
        case 0x3D:
        case 0x4D:
        case 0x5D:
        case 0x6D:
        case 0x7D:
        case 0x8D:
        case 0x9D:
        case 0xAD:
        case 0xBD:
        case 0xCD:
        case 0xDD:
        case 0xED:
        case 0xFD:
            if (!Core::kConditions[op >> 4][psw & 0x1F])
                break;
            [[fallthrough]];
        case 0x0D: // JMPR cc_UC, rel
            // Off the page, the offset wraps to a large value: the loop ends.
            at += static_cast<unsigned>(2 * static_cast<std::int8_t>(b1));
            slower(2);
            break;
        case 0x00: // ADD .. OR Rw, Rw
            alu(0, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x10:
            alu(1, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x20:
            alu(2, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x30:
            alu(3, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x40:
            alu(4, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x50:
            alu(5, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x60:
            alu(6, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x70:
            alu(7, b1 >> 4, word(b1 & 0xF));
            break;
        case 0x08: // ADD .. OR Rw, #data3; with bit 3 set: [Rw], [Rw+]
            if (b1 & 8)
                goto other;
            alu(0, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x18:
            if (b1 & 8)
                goto other;
            alu(1, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x28:
            if (b1 & 8)
                goto other;
            alu(2, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x38:
            if (b1 & 8)
                goto other;
            alu(3, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x48:
            if (b1 & 8)
                goto other;
            alu(4, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x58:
            if (b1 & 8)
                goto other;
            alu(5, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x68:
            if (b1 & 8)
                goto other;
            alu(6, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x78:
            if (b1 & 8)
                goto other;
            alu(7, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));
            break;
        case 0x06: // ADD .. OR reg, #data16, the reg a GPR
            if (!gprAndWord())
                goto other;
            alu(0, b1 & 0xF, imm());
            secondWord();
            break;
        case 0x16:
            if (!gprAndWord())
                goto other;
            alu(1, b1 & 0xF, imm());
            secondWord();
            break;
        case 0x26:
            if (!gprAndWord())
                goto other;
            alu(2, b1 & 0xF, imm());
            secondWord();
            break;
        case 0x36:
            if (!gprAndWord())
                goto other;
            alu(3, b1 & 0xF, imm());
            secondWord();
            break;
        case 0x46:
            if (!gprAndWord())
                goto other;
            alu(4, b1 & 0xF, imm());
            secondWord();
            break;
        case 0x56:
            if (!gprAndWord())
                goto other;
            alu(5, b1 & 0xF, imm());
            secondWord();
            break;
        case 0x66:
            if (!gprAndWord())
                goto other;
            alu(6, b1 & 0xF, imm());
            secondWord();
            break;
        case 0x76:
            if (!gprAndWord())
                goto other;
            alu(7, b1 & 0xF, imm());
            secondWord();
            break;
        case 0xF0: // MOV Rw, Rw
            mov(b1 >> 4, word(b1 & 0xF));
            break;
        case 0xE0: // MOV Rw, #data4
            mov(b1 & 0xF, static_cast<std::uint16_t>(b1 >> 4));
            break;
        case 0xE6: // MOV reg, #data16, the reg a GPR
            if (!gprAndWord())
                goto other;
            mov(b1 & 0xF, imm());
            secondWord();
            break;
        case 0xF2: { // MOV reg, mem, the reg a GPR and mem plain
            if (!gprAndWord())
                goto other;
            const std::uint32_t address = pagedAddress(top, imm());
            if (!plainWord(address))
                goto other;
            const std::uint8_t* page = view.memory->pageData(address >> BoardMemory::kPageBits);
            mov(b1 & 0xF,
                page != nullptr ? loadWord(page + (address & (BoardMemory::kPageSize - 1))) : 0);
            secondWord();
            break;
        }
        case 0xF6: { // MOV mem, reg, likewise
            if (!gprAndWord())
                goto other;
            const std::uint32_t address = pagedAddress(top, imm());
            if (!plainWord(address))
                goto other;
            const std::uint16_t v = word(b1 & 0xF);
            moveFlags(v);
            storeWord(view.memory->writablePage(address >> BoardMemory::kPageBits) +
                          (address & (BoardMemory::kPageSize - 1)),
                      v);
            secondWord();
            break;
        }
        case 0x1C: // ROL .. ASHR Rw, #data4, the count in the high nibble
        case 0x3C:
        case 0x5C:
        case 0x7C:
        case 0xBC: {
            std::uint16_t flags = 0;
            const std::uint16_t r = shiftWord(op, word(b1 & 0xF), b1 >> 4, flags);
            psw = static_cast<std::uint16_t>((psw & ~kPswFlags) | flags);
            storeWord(gprs + 2 * (b1 & 0xF), r);
            break;
        }
        case 0xBB: { // CALLR rel, on a stack in plain internal RAM that does not overflow
            const auto sp = static_cast<std::uint16_t>(((sfr(kSp) - 2) | 0xF000) & 0xFFFE);
            if (sp < sfr(kStkov) || !plainWord(sp))
                goto other;
            storeWord(top + (kSp & 0xFFF), sp);
            storeWord(top + (sp & 0xFFF), static_cast<std::uint16_t>(base + at + 2));
            at += static_cast<unsigned>(2 * static_cast<std::int8_t>(b1));
            slower(4); // 2 states more than the simplest, and taken
            break;
        }
        case 0xCB: { // RET, likewise, to an even address
            const std::uint16_t sp = sfr(kSp);
            const auto after = static_cast<std::uint16_t>(((sp + 2) | 0xF000) & 0xFFFE);
            const std::uint16_t target = loadWord(top + (sp & 0xFFF));
            if (after > sfr(kStkun) || !plainWord(sp) || (target & 1) != 0)
                goto other;
            storeWord(top + (kSp & 0xFFF), after);
            at = target - base - 2; // off the page, a large value: the loop ends
            slower(4);
            break;
        }
        case 0xCC: // NOP
            break;
        default:
            goto other;
        }
        at += 2;
        spent += byStates ? cost : 1;
        if (spent >= left) [[unlikely]]
            break;
        if (at >= end) [[unlikely]]
            break;
        continue;
    other:
        other = true;
        break;
    }
    const std::uint64_t executed = byStates ? (spent - extra) / cost : spent;
    run = {static_cast<std::uint16_t>(base + at), psw, run.states + executed * cost + extra,
           run.instructions + executed};
    return other;
}

} // namespace

// --- the core's view of memory -------------------------------------------------

std::uint16_t Core::load(std::uint32_t address) const
{
    const std::uint32_t at = address & 0xFFF;
    return static_cast<std::uint16_t>(m_top[at] | m_top[at + 1] << 8);
}

void Core::store(std::uint32_t address, std::uint16_t value)
{
    const std::uint32_t at = address & 0xFFF;
    m_top[at] = static_cast<std::uint8_t>(value);
    m_top[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Core::refresh()
{
    m_top = m_memory->writablePage(0x00F);
    m_cp = load(kCp);
    m_gprsInRam = m_cp + 32 <= kSfrBase;
    m_gprs = m_top + (m_cp & 0xFFF);
    m_csp = static_cast<std::uint8_t>(load(kCsp));
    m_psw = load(kPsw);
}

std::uint16_t Core::readWord(std::uint32_t address)
{
    address &= BoardMemory::kAddressMask;
    if (address & 1) {
        fault(kTfrIllopa, "word read at odd address " + hex(address, 6));
        return 0;
    }
    const std::uint8_t* page = m_memory->pageData(address >> BoardMemory::kPageBits);
    if (page == nullptr)
        return 0;
    const std::uint32_t at = address & (BoardMemory::kPageSize - 1);
    const auto value = static_cast<std::uint16_t>(page[at] | page[at + 1] << 8);
    if ((address & 0xFFFE00) == kSfrBase) {
        if (address == kPsw)
            return m_psw;
        if (address == kMdl) // reading MDL frees the MD register
            store(kMdc, static_cast<std::uint16_t>(load(kMdc) & ~kMdcMdriu));
    }
    return value;
}

std::uint8_t Core::readByte(std::uint32_t address)
{
    address &= BoardMemory::kAddressMask;
    if ((address & ~1u) == kPsw)
        return static_cast<std::uint8_t>(address & 1 ? m_psw >> 8 : m_psw);
    return m_memory->byteAt(address);
}

void Core::writeWord(std::uint32_t address, std::uint16_t value)
{
    address &= BoardMemory::kAddressMask;
    if (address & 1) {
        fault(kTfrIllopa, "word write at odd address " + hex(address, 6));
        return;
    }
    if ((address & 0xFFFE00) == kSfrBase) {
        writeSfr(address, value);
        return;
    }
    std::uint8_t* page = m_memory->writablePage(address >> BoardMemory::kPageBits);
    const std::uint32_t at = address & (BoardMemory::kPageSize - 1);
    page[at] = static_cast<std::uint8_t>(value);
    page[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Core::writeByte(std::uint32_t address, std::uint8_t value)
{
    address &= BoardMemory::kAddressMask;
    if ((address & 0xFFFE00) == kSfrBase) {
        // A byte written to an SFR clears the other byte of the word.
        writeSfr(address & ~1u, static_cast<std::uint16_t>(address & 1 ? value << 8 : value));
        return;
    }
    m_memory->writablePage(address >>
                           BoardMemory::kPageBits)[address & (BoardMemory::kPageSize - 1)] = value;
}

// A write to an SFR with the register's own rules: read-only registers keep
// their value, the stack and context pointers stay in internal RAM.
void Core::writeSfr(std::uint32_t address, std::uint16_t value)
{
    switch (address) {
    case kCsp:
    case kZeros:
    case kOnes:
        return;
    case kCp:
        value = static_cast<std::uint16_t>((value | 0xF000) & 0xFFFE);
        store(address, value);
        m_cp = value;
        m_gprsInRam = m_cp + 32 <= kSfrBase;
        m_gprs = m_top + (m_cp & 0xFFF);
        return;
    case kSp:
    case kStkov:
    case kStkun:
        store(address, static_cast<std::uint16_t>((value | 0xF000) & 0xFFFE));
        return;
    case kDpp0:
    case kDpp0 + 2:
    case kDpp0 + 4:
    case kDpp0 + 6:
        store(address, static_cast<std::uint16_t>(value & 0x03FF));
        return;
    case kMdh:
    case kMdl:
        store(address, value);
        store(kMdc, static_cast<std::uint16_t>(load(kMdc) | kMdcMdriu));
        return;
    case kPsw:
        m_psw = static_cast<std::uint16_t>(value & kPswWritable);
        store(address, m_psw);
        return;
    default:
        store(address, value);
        return;
    }
}

std::uint32_t Core::dataAddress(std::uint16_t address) const
{
    switch (m_ext) {
    case Ext::Page:
        return m_extBase | (address & 0x3FFFu);
    case Ext::Segment:
        return m_extBase | address;
    case Ext::None:
        break;
    }
    const std::uint32_t page = load(kDpp0 + 2u * (address >> 14)) & 0x3FFu;
    return page << 14 | (address & 0x3FFFu);
}

std::uint32_t Core::regWord(std::uint8_t reg) const
{
    if (reg >= 0xF0)
        return m_cp + 2u * (reg & 0xFu);
    return (m_extRegisters ? kEsfrBase : kSfrBase) + 2u * reg;
}

std::uint32_t Core::regByte(std::uint8_t reg) const
{
    if (reg >= 0xF0)
        return m_cp + (reg & 0xFu);
    return (m_extRegisters ? kEsfrBase : kSfrBase) + 2u * reg;
}

std::uint32_t Core::bitWord(std::uint8_t bitoff) const
{
    if (bitoff < 0x80)
        return kBitRamBase + 2u * bitoff;
    if (bitoff < 0xF0)
        return (m_extRegisters ? kBitEsfrBase : kBitSfrBase) + 2u * (bitoff & 0x7Fu);
    return m_cp + 2u * (bitoff & 0xFu);
}

std::uint16_t Core::gprOutside(unsigned n)
{
    return readWord(m_cp + 2 * n);
}

void Core::setGprOutside(unsigned n, std::uint16_t value)
{
    writeWord(m_cp + 2 * n, value);
}

bool Core::writableWord(std::uint32_t address)
{
    if ((address & 1) == 0)
        return true;
    fault(kTfrIllopa, "word write at odd address " + hex(address & BoardMemory::kAddressMask, 6));
    return false;
}

bool Core::returnsToEven()
{
    const std::uint16_t sp = load(kSp);
    const std::uint16_t target = sp == kPsw ? m_psw : load(sp);
    if ((target & 1) == 0)
        return true;
    oddBranch(target);
    return false;
}

void Core::oddBranch(std::uint16_t target)
{
    fault(kTfrIllina, "branch to odd address " + hex(target, 4));
}

void Core::push(std::uint16_t value)
{
    const auto sp = static_cast<std::uint16_t>(((load(kSp) - 2) | 0xF000) & 0xFFFE);
    store(kSp, sp);
    writeWord(sp, value);
    if (sp < load(kStkov))
        m_pendingStack = kTfrStkof;
    m_attention = true;
}

std::uint16_t Core::pop()
{
    const std::uint16_t sp = load(kSp);
    const std::uint16_t value = readWord(sp);
    const auto next = static_cast<std::uint16_t>(((sp + 2) | 0xF000) & 0xFFFE);
    store(kSp, next);
    if (next > load(kStkun))
        m_pendingStack = kTfrStkuf;
    m_attention = true;
    return value;
}

void Core::setCsp(std::uint8_t segment)
{
    m_csp = segment;
    store(kCsp, segment);
}

void Core::fault(std::uint16_t tfr, std::string what)
{
    if (m_stop)
        return; // the first fault of an instruction is the one reported
    store(kTfr, static_cast<std::uint16_t>(load(kTfr) | tfr));
    // The instruction is abandoned where it stands.
    setCsp(static_cast<std::uint8_t>(m_current >> 16));
    m_ip = static_cast<std::uint16_t>(m_current);
    m_stop = true;
    m_event = {Stop::ClassB, m_current, kTrapClassB, tfr,
               "class B trap at " + hex(m_current, 6) + ": " + what};
}

// --- traps ---------------------------------------------------------------------

void Core::enterTrap(std::uint8_t number)
{
    push(m_psw);
    if ((load(kSyscon) & kSysconSgtdis) == 0) {
        push(m_csp);
        setCsp(0);
    }
    push(m_next);
    m_next = static_cast<std::uint16_t>(number * 4u);
    m_taken = true;
}

void Core::trap(std::uint8_t number)
{
    if (m_owned.test(number)) {
        m_stop = true;
        m_event = {Stop::Trap, m_current, number, 0,
                   "TRAP #" + hex(number, 2) + " at " + hex(m_current, 6)};
        return;
    }
    const std::uint32_t vector = number * 4u;
    if (m_memory->wordAt(vector) == 0 && m_memory->wordAt(vector + 2) == 0) {
        m_stop = true;
        m_event = {Stop::EmptyVector, m_current, number, 0,
                   "TRAP #" + hex(number, 2) + " at " + hex(m_current, 6) + ": vector " +
                       hex(vector, 6) + " is empty"};
        return;
    }
    enterTrap(number);
}

// --- running -------------------------------------------------------------------

void Core::reset(BoardMemory& memory, std::uint32_t start)
{
    m_memory = &memory;
    m_top = memory.writablePage(0x00F);
    for (std::uint32_t a = kSfrBase; a < 0x10000; a += 2)
        store(a, 0);
    for (std::uint32_t k = 0; k < 4; ++k)
        store(kDpp0 + 2 * k, static_cast<std::uint16_t>(k));
    store(kCp, kResetCp);
    store(kSp, kResetSp);
    store(kStkov, kResetStkov);
    store(kStkun, kResetStkun);
    store(kOnes, 0xFFFF);
    m_extCount = 0;
    m_ext = Ext::None;
    m_extRegisters = false;
    m_pendingStack = 0;
    m_attention = false;
    m_idle = false;
    m_instructions = 0;
    setAddress(memory, start);
    refresh();
}

void Core::setAddress(BoardMemory& memory, std::uint32_t address)
{
    m_ip = static_cast<std::uint16_t>(address);
    m_csp = static_cast<std::uint8_t>(address >> 16);
    memory.setWord(kCsp, m_csp);
}

std::array<std::uint16_t, 16> Core::registers(const BoardMemory& memory)
{
    const std::uint32_t cp = memory.wordAt(kCp);
    std::array<std::uint16_t, 16> r{};
    for (unsigned n = 0; n < 16; ++n)
        r[n] = memory.wordAt(cp + 2 * n);
    return r;
}

Core::Event Core::run(BoardMemory& memory, std::uint64_t budget, Unit unit)
{
    m_memory = &memory;
    refresh();
    m_stop = false;
    m_event = {};
    if (unit == Unit::States)
        loop<true>(memory, budget);
    else
        loop<false>(memory, budget);
    store(kPsw, m_psw);
    return m_event;
}

template <bool byStates> void Core::loop(BoardMemory& memory, std::uint64_t budget)
{
    const Timing& times = timing();
    const auto& table = instructionSet();

    // The state the instructions use lives in locals between the calls
    // that need it in the members.
    std::uint64_t states = 0;
    std::uint64_t instructions = 0;
    std::uint16_t ip = m_ip;
    std::uint16_t psw = m_psw;
    std::uint8_t* gprs = m_gprsInRam ? m_gprs : nullptr;
    std::uint32_t segment = static_cast<std::uint32_t>(m_csp) << 16;
    std::uint32_t codeNumber = ~0u;
    const std::uint8_t* code = kZeroPage;
    bool internalRam = false; // the code is in the page of the internal RAM, timed as from there
    const std::uint8_t* cost = times.external.data();

    bool attention = m_attention || m_idle;
    while (!m_idle && (byStates ? states : instructions) < budget) {
        const std::uint32_t pc = segment | ip;
        const std::uint32_t at = pc & (BoardMemory::kPageSize - 1);
        if ((pc >> BoardMemory::kPageBits) != codeNumber) {
            codeNumber = pc >> BoardMemory::kPageBits;
            code = memory.pageData(codeNumber);
            if (code == nullptr)
                code = kZeroPage;
            internalRam = codeNumber == (kIramBegin >> BoardMemory::kPageBits);
            cost = internalRam ? times.internalRam.data() : times.external.data();
        }
        // Runs of the instructions loops are made of go at full speed while
        // nothing asks for attention after each instruction.
        if (gprs != nullptr && !attention && (at & 1) == 0 && (!internalRam || pc < kSfrBase))
            [[likely]] {
            FastRun run{ip, psw, states, instructions};
            const FastView view{code, gprs, m_top, &memory};
            const bool other = internalRam ? runFast<byStates, true>(run, view, budget)
                                           : runFast<byStates, false>(run, view, budget);
            ip = run.ip;
            psw = run.psw;
            states = run.states;
            instructions = run.instructions;
            if (!other)
                continue;
        }
        const std::uint32_t here = segment | ip;
        const std::uint32_t offset = here & (BoardMemory::kPageSize - 1);
        m_ip = ip;
        m_psw = psw;
        m_current = here;
        if (offset & 1) {
            fault(kTfrIllina, "instruction fetch at odd address");
            break;
        }
        // Code fetched from the SFRs reads the PSW as it stands.
        if ((here & 0xFFFE00) == kSfrBase) [[unlikely]]
            store(kPsw, psw);
        const std::uint8_t op = code[offset];
        const std::uint8_t b1 = code[offset + 1];
        std::uint8_t b2, b3;
        if (offset <= BoardMemory::kPageSize - 4) [[likely]] {
            b2 = code[offset + 2];
            b3 = code[offset + 3];
        } else { // the instruction may go on in the next page
            b2 = memory.byteAt((here & 0xFF0000) | ((here + 2) & 0xFFFF));
            b3 = memory.byteAt((here & 0xFF0000) | ((here + 3) & 0xFFFF));
        }
        const OpcodeDescription& info = table[op];
        if (!info.defined()) [[unlikely]] {
            fault(kTfrUndopc, "undefined opcode " + hex(op, 2));
            break;
        }
        m_next = static_cast<std::uint16_t>(ip + info.length);
        m_taken = false;
        execute(op, b1, b2, b3);
        psw = m_psw;
        if (m_stop) [[unlikely]]
            break;
        ip = m_next;
        ++instructions;
        states += cost[op] + (m_taken ? 2 : 0);
        gprs = m_gprsInRam ? m_gprs : nullptr;
        segment = static_cast<std::uint32_t>(m_csp) << 16;
        codeNumber = ~0u; // a write may have given the code a page of its own
        attention = m_attention || m_idle;
        if (attention) [[unlikely]] {
            if (m_idle)
                break;
            m_ip = ip;
            m_psw = psw;
            afterSequenceStep();
            psw = m_psw;
            ip = m_ip;
            gprs = m_gprsInRam ? m_gprs : nullptr;
            segment = static_cast<std::uint32_t>(m_csp) << 16;
            attention = m_attention;
            if (m_stop)
                break;
        }
    }
    if (!m_stop) {
        m_ip = ip;
        m_psw = psw;
    }
    // IDLE: the time passes without instructions.
    if (m_idle && !m_stop)
        (byStates ? states : instructions) = std::max(byStates ? states : instructions, budget);
    m_spentStates = states;
    m_spentInstructions = instructions;
    m_instructions += instructions;
}

// After an instruction: the ATOMIC/EXT sequence counts down, and a stack
// trap held back by it is taken at its end.
void Core::afterSequenceStep()
{
    if (m_extCount != 0 && --m_extCount == 0) {
        m_ext = Ext::None;
        m_extRegisters = false;
    }
    if (m_pendingStack != 0 && m_extCount == 0) {
        const std::uint16_t tfr = m_pendingStack;
        m_pendingStack = 0;
        const bool overflow = tfr == kTfrStkof;
        const std::uint8_t number = overflow ? kTrapStackOverflow : kTrapStackUnderflow;
        store(kTfr, static_cast<std::uint16_t>(load(kTfr) | tfr));
        if (m_owned.test(number)) {
            // The instruction is done; the IP goes back to it.
            setCsp(static_cast<std::uint8_t>(m_current >> 16));
            m_ip = static_cast<std::uint16_t>(m_current);
            m_stop = true;
            m_event = {overflow ? Stop::StackOverflow : Stop::StackUnderflow, m_current, number,
                       tfr,
                       std::string(overflow ? "stack overflow" : "stack underflow") + " at " +
                           hex(m_current, 6) + ": SP " + hex(load(kSp), 4)};
        } else {
            m_next = m_ip;
            enterTrap(number);
            m_ip = m_next;
        }
    }
    m_attention = m_extCount != 0 || m_pendingStack != 0;
}

// --- the instructions ---------------------------------------------------------------

namespace {

std::uint16_t word(std::uint8_t low, std::uint8_t high)
{
    return static_cast<std::uint16_t>(low | high << 8);
}

} // namespace

// ADD, ADDC, SUB, SUBC, CMP, XOR, AND, OR and their byte forms: the opcode's
// high nibble is the operation, its low nibble the addressing mode.
void Core::alu(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const unsigned kind = op >> 4;
    const unsigned form = op & 0xE;
    const bool isByte = op & 1;
    const std::uint16_t msb = isByte ? 0x80 : 0x8000;
    auto read = [&](std::uint32_t address) -> std::uint16_t {
        return isByte ? readByte(address) : readWord(address);
    };
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    int toGpr = -1;
    std::uint32_t to = 0;
    switch (form) {
    case 0x0: {
        const unsigned n = b1 >> 4;
        const unsigned m = b1 & 0xF;
        a = isByte ? gprByte(n) : gpr(n);
        b = isByte ? gprByte(m) : gpr(m);
        toGpr = static_cast<int>(n);
        break;
    }
    case 0x8: {
        const unsigned n = b1 >> 4;
        const unsigned low = b1 & 0xF;
        a = isByte ? gprByte(n) : gpr(n);
        toGpr = static_cast<int>(n);
        if ((low & 8) == 0) {
            b = low & 7;
        } else {
            const unsigned i = low & 3;
            const std::uint16_t pointer = gpr(i);
            b = read(dataAddress(pointer));
            if (m_stop)
                return;
            if (low & 4)
                setGpr(i, static_cast<std::uint16_t>(pointer + (isByte ? 1 : 2)));
        }
        break;
    }
    case 0x2:
        to = isByte ? regByte(b1) : regWord(b1);
        a = read(to);
        b = read(dataAddress(word(b2, b3)));
        break;
    case 0x4:
        to = dataAddress(word(b2, b3));
        a = read(to);
        b = read(isByte ? regByte(b1) : regWord(b1));
        break;
    case 0x6:
        to = isByte ? regByte(b1) : regWord(b1);
        a = read(to);
        b = isByte ? b2 : word(b2, b3);
        break;
    default:
        return;
    }
    if (m_stop)
        return;

    std::uint16_t flags = 0;
    const std::uint16_t r = aluResult(kind, a, b, m_psw, msb, flags);
    setFlags(kPswFlags, flags);
    if (kind == 4)
        return;
    if (toGpr >= 0) {
        if (isByte)
            setGprByte(static_cast<unsigned>(toGpr), static_cast<std::uint8_t>(r));
        else
            setGpr(static_cast<unsigned>(toGpr), static_cast<std::uint16_t>(r));
    } else if (isByte) {
        writeByte(to, static_cast<std::uint8_t>(r));
    } else {
        writeWord(to, static_cast<std::uint16_t>(r));
    }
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
    auto compare = [this](std::uint16_t a, std::uint16_t b) {
        const std::uint16_t r = static_cast<std::uint16_t>(a - b);
        std::uint16_t flags =
            static_cast<std::uint16_t>((b == 0x8000 ? kPswE : 0) | flagNZ(r, 0x8000));
        if (a < b)
            flags |= kPswC;
        if ((a ^ b) & (a ^ r) & 0x8000)
            flags |= kPswV;
        setFlags(kPswFlags, flags);
    };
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
        compare(a, b);
        static constexpr int kStep[4] = {1, 2, -1, -2}; // CMPI1, CMPI2, CMPD1, CMPD2
        setGpr(m, static_cast<std::uint16_t>(a + kStep[(op >> 4) - 8]));
        return;
    }
    case 0x81: { // NEG Rw
        const std::uint16_t v = gpr(n);
        const auto r = static_cast<std::uint16_t>(0 - v);
        setFlags(kPswFlags, static_cast<std::uint16_t>((v == 0x8000 ? kPswE | kPswV : 0) |
                                                       (v != 0 ? kPswC : 0) | flagNZ(r, 0x8000)));
        setGpr(n, r);
        return;
    }
    case 0xA1: { // NEGB Rb
        const std::uint8_t v = gprByte(n);
        const auto r = static_cast<std::uint8_t>(0 - v);
        setFlags(kPswFlags, static_cast<std::uint16_t>((v == 0x80 ? kPswE | kPswV : 0) |
                                                       (v != 0 ? kPswC : 0) | flagNZ(r, 0x80)));
        setGprByte(n, r);
        return;
    }
    case 0x91: { // CPL Rw
        const std::uint16_t v = gpr(n);
        const auto r = static_cast<std::uint16_t>(~v);
        setFlags(kPswFlags,
                 static_cast<std::uint16_t>((v == 0x8000 ? kPswE : 0) | flagNZ(r, 0x8000)));
        setGpr(n, r);
        return;
    }
    case 0xB1: { // CPLB Rb
        const std::uint8_t v = gprByte(n);
        const auto r = static_cast<std::uint8_t>(~v);
        setFlags(kPswFlags, static_cast<std::uint16_t>((v == 0x80 ? kPswE : 0) | flagNZ(r, 0x80)));
        setGprByte(n, r);
        return;
    }

    // --- moves ---
    case 0xF0: { // MOV Rw, Rw
        const std::uint16_t v = gpr(m);
        moveFlags(v, 0x8000);
        setGpr(n, v);
        return;
    }
    case 0xF1: { // MOVB Rb, Rb
        const std::uint8_t v = gprByte(m);
        moveFlags(v, 0x80);
        setGprByte(n, v);
        return;
    }
    case 0xE0: // MOV Rw, #data4
        moveFlags(static_cast<std::uint16_t>(n), 0x8000);
        setGpr(m, static_cast<std::uint16_t>(n));
        return;
    case 0xE1: // MOVB Rb, #data4
        moveFlags(static_cast<std::uint16_t>(n), 0x80);
        setGprByte(m, static_cast<std::uint8_t>(n));
        return;
    case 0xE6: // MOV reg, #data16
        moveFlags(imm, 0x8000);
        writeWord(regWord(b1), imm);
        return;
    case 0xE7: // MOVB reg, #data8
        moveFlags(b2, 0x80);
        writeByte(regByte(b1), b2);
        return;
    case 0xA8:   // MOV Rw, [Rw]
    case 0x98: { // MOV Rw, [Rw+]
        const std::uint16_t pointer = gpr(m);
        const std::uint16_t v = readWord(dataAddress(pointer));
        if (m_stop)
            return;
        if (op == 0x98)
            setGpr(m, static_cast<std::uint16_t>(pointer + 2));
        moveFlags(v, 0x8000);
        setGpr(n, v);
        return;
    }
    case 0xA9:   // MOVB Rb, [Rw]
    case 0x99: { // MOVB Rb, [Rw+]
        const std::uint16_t pointer = gpr(m);
        const std::uint8_t v = readByte(dataAddress(pointer));
        if (op == 0x99)
            setGpr(m, static_cast<std::uint16_t>(pointer + 1));
        moveFlags(v, 0x80);
        setGprByte(n, v);
        return;
    }
    case 0xB8:   // MOV [Rw], Rw
    case 0x88: { // MOV [-Rw], Rw
        const std::uint16_t v = gpr(n);
        std::uint16_t pointer = gpr(m);
        if (op == 0x88)
            pointer = static_cast<std::uint16_t>(pointer - 2);
        if (!writableWord(dataAddress(pointer)))
            return;
        if (op == 0x88)
            setGpr(m, pointer);
        moveFlags(v, 0x8000);
        writeWord(dataAddress(pointer), v);
        return;
    }
    case 0xB9:   // MOVB [Rw], Rb
    case 0x89: { // MOVB [-Rw], Rb
        const std::uint8_t v = gprByte(n);
        std::uint16_t pointer = gpr(m);
        if (op == 0x89) {
            pointer = static_cast<std::uint16_t>(pointer - 1);
            setGpr(m, pointer);
        }
        moveFlags(v, 0x80);
        writeByte(dataAddress(pointer), v);
        return;
    }
    case 0xC8:   // MOV [Rw], [Rw]
    case 0xD8:   // MOV [Rw+], [Rw]
    case 0xE8: { // MOV [Rw], [Rw+]
        const std::uint16_t from = gpr(m);
        const std::uint16_t v = readWord(dataAddress(from));
        if (m_stop)
            return;
        const std::uint16_t to = gpr(n);
        if (!writableWord(dataAddress(to)))
            return;
        moveFlags(v, 0x8000);
        writeWord(dataAddress(to), v);
        if (op == 0xD8)
            setGpr(n, static_cast<std::uint16_t>(to + 2));
        else if (op == 0xE8)
            setGpr(m, static_cast<std::uint16_t>(from + 2));
        return;
    }
    case 0xC9:   // MOVB [Rw], [Rw]
    case 0xD9:   // MOVB [Rw+], [Rw]
    case 0xE9: { // MOVB [Rw], [Rw+]
        const std::uint16_t from = gpr(m);
        const std::uint8_t v = readByte(dataAddress(from));
        const std::uint16_t to = gpr(n);
        moveFlags(v, 0x80);
        writeByte(dataAddress(to), v);
        if (op == 0xD9)
            setGpr(n, static_cast<std::uint16_t>(to + 1));
        else if (op == 0xE9)
            setGpr(m, static_cast<std::uint16_t>(from + 1));
        return;
    }
    case 0xD4: { // MOV Rw, [Rw + #data16]
        const std::uint16_t v = readWord(dataAddress(static_cast<std::uint16_t>(gpr(m) + imm)));
        if (m_stop)
            return;
        moveFlags(v, 0x8000);
        setGpr(n, v);
        return;
    }
    case 0xF4: { // MOVB Rb, [Rw + #data16]
        const std::uint8_t v = readByte(dataAddress(static_cast<std::uint16_t>(gpr(m) + imm)));
        moveFlags(v, 0x80);
        setGprByte(n, v);
        return;
    }
    case 0xC4: { // MOV [Rw + #data16], Rw
        const std::uint16_t v = gpr(n);
        if (!writableWord(dataAddress(static_cast<std::uint16_t>(gpr(m) + imm))))
            return;
        moveFlags(v, 0x8000);
        writeWord(dataAddress(static_cast<std::uint16_t>(gpr(m) + imm)), v);
        return;
    }
    case 0xE4: { // MOVB [Rw + #data16], Rb
        const std::uint8_t v = gprByte(n);
        moveFlags(v, 0x80);
        writeByte(dataAddress(static_cast<std::uint16_t>(gpr(m) + imm)), v);
        return;
    }
    case 0x84: { // MOV [Rw], mem
        const std::uint16_t v = readWord(dataAddress(imm));
        if (m_stop || !writableWord(dataAddress(gpr(m))))
            return;
        moveFlags(v, 0x8000);
        writeWord(dataAddress(gpr(m)), v);
        return;
    }
    case 0xA4: { // MOVB [Rw], mem
        const std::uint8_t v = readByte(dataAddress(imm));
        moveFlags(v, 0x80);
        writeByte(dataAddress(gpr(m)), v);
        return;
    }
    case 0x94: { // MOV mem, [Rw]
        const std::uint16_t v = readWord(dataAddress(gpr(m)));
        if (m_stop || !writableWord(dataAddress(imm)))
            return;
        moveFlags(v, 0x8000);
        writeWord(dataAddress(imm), v);
        return;
    }
    case 0xB4: { // MOVB mem, [Rw]
        const std::uint8_t v = readByte(dataAddress(gpr(m)));
        moveFlags(v, 0x80);
        writeByte(dataAddress(imm), v);
        return;
    }
    case 0xF2: { // MOV reg, mem
        const std::uint16_t v = readWord(dataAddress(imm));
        if (m_stop)
            return;
        moveFlags(v, 0x8000);
        writeWord(regWord(b1), v);
        return;
    }
    case 0xF3: { // MOVB reg, mem
        const std::uint8_t v = readByte(dataAddress(imm));
        moveFlags(v, 0x80);
        writeByte(regByte(b1), v);
        return;
    }
    case 0xF6: { // MOV mem, reg
        const std::uint16_t v = readWord(regWord(b1));
        if (!writableWord(dataAddress(imm)))
            return;
        moveFlags(v, 0x8000);
        writeWord(dataAddress(imm), v);
        return;
    }
    case 0xF7: { // MOVB mem, reg
        const std::uint8_t v = readByte(regByte(b1));
        moveFlags(v, 0x80);
        writeByte(dataAddress(imm), v);
        return;
    }
    case 0xC0:   // MOVBZ Rw, Rb (byte register in the high nibble)
    case 0xD0: { // MOVBS Rw, Rb
        const std::uint8_t v = gprByte(n);
        const bool sign = op == 0xD0 && (v & 0x80);
        setFlags(kPswE | kPswZ | kPswN,
                 static_cast<std::uint16_t>((v == 0 ? kPswZ : 0) | (sign ? kPswN : 0)));
        setGpr(m, static_cast<std::uint16_t>(sign ? 0xFF00 | v : v));
        return;
    }
    case 0xC2:   // MOVBZ reg, mem
    case 0xD2:   // MOVBS reg, mem
    case 0xC5:   // MOVBZ mem, reg
    case 0xD5: { // MOVBS mem, reg
        const bool toMemory = low == 5;
        if (toMemory && !writableWord(dataAddress(imm)))
            return;
        const std::uint8_t v = toMemory ? readByte(regByte(b1)) : readByte(dataAddress(imm));
        const bool sign = op >= 0xD0 && (v & 0x80);
        setFlags(kPswE | kPswZ | kPswN,
                 static_cast<std::uint16_t>((v == 0 ? kPswZ : 0) | (sign ? kPswN : 0)));
        const auto r = static_cast<std::uint16_t>(sign ? 0xFF00 | v : v);
        writeWord(toMemory ? dataAddress(imm) : regWord(b1), r);
        return;
    }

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
