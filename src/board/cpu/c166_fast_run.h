#pragma once

// The core's fast run of the simple instructions, for the core's run loop
// alone (c166_core.cpp includes it; its speed depends on being compiled
// there).

#include "board_memory.h"
#include "c166_bytes.h"
#include "c166_core.h"
#include "c166_flags.h"
#include "c166_registers.h"

#include <cstdint>

namespace c166::fast {

// What an instruction costs from the external bus and from the internal
// RAM (as in the timing tables), for the instructions below: 2 or 4 bytes,
// the minimum state time.
inline constexpr unsigned kSimplestStates = 2; // NOP's, MOV Rw,Rw's, ...
inline constexpr unsigned kFastExternal = kSimplestStates + 2;
inline constexpr unsigned kFastInternal = kSimplestStates + 4;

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
inline std::uint32_t pagedAddress(const std::uint8_t* top, std::uint16_t address)
{
    const std::uint32_t page = loadWord(top + (kDpp0 & 0xFFF) + 2u * (address >> 14)) & 0x3FFu;
    return page << 14 | (address & 0x3FFFu);
}

inline bool plainWord(std::uint32_t address)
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
        if (kind != static_cast<unsigned>(AluOperation::Cmp))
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
        // ADD .. OR (the row is the operation), each compiled on its own: Rw, Rw;
        // Rw, #data3 ([Rw] and [Rw+] are not done here); reg, #data16 with
        // the reg a GPR. CMP keeps its operand.
#define TARVIK_FAST_ALU_ROW(kind)                                                                  \
    case (kind) << 4 | 0x0:                                                                        \
        alu(kind, b1 >> 4, word(b1 & 0xF));                                                        \
        break;                                                                                     \
    case (kind) << 4 | 0x8:                                                                        \
        if (b1 & 8)                                                                                \
            goto other;                                                                            \
        alu(kind, b1 >> 4, static_cast<std::uint16_t>(b1 & 7));                                   \
        break;                                                                                     \
    case (kind) << 4 | 0x6:                                                                        \
        if (!gprAndWord())                                                                         \
            goto other;                                                                            \
        alu(kind, b1 & 0xF, imm());                                                                \
        secondWord();                                                                              \
        break;
            TARVIK_FAST_ALU_ROW(0) TARVIK_FAST_ALU_ROW(1) TARVIK_FAST_ALU_ROW(2)
            TARVIK_FAST_ALU_ROW(3) TARVIK_FAST_ALU_ROW(4) TARVIK_FAST_ALU_ROW(5)
            TARVIK_FAST_ALU_ROW(6) TARVIK_FAST_ALU_ROW(7)
#undef TARVIK_FAST_ALU_ROW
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

} // namespace c166::fast
