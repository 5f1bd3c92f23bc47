#pragma once

// An interpreter of the C166 instruction set as the "Instruction Set Manual
// for the C166 Family" describes it, with the registers and memory of a
// C167CR: the GPRs are words of internal RAM at the context pointer, the
// SFRs live at their addresses in segment 0 (so a memory dump shows them),
// data addresses go through the DPPs or an EXTP/EXTS override, and the
// system stack is checked against STKOV and STKUN.
//
// The core runs on a BoardMemory it is handed on every call, so a board can
// be copied with its memory. It stops, and says why, at whatever a monitor
// must see: a TRAP to a vector the monitor owns, a hardware trap, a
// software reset, a TRAP to an empty vector. Peripherals, interrupts and
// the watchdog are not simulated; IDLE waits for a wake-up that never
// comes.

#include "board_memory.h"
#include "c166_isa.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

namespace c166 {

class Core
{
public:
    // Why run() or step() returned.
    enum class Stop {
        Budget,         // the budget is spent (or IDLE waits)
        Trap,           // TRAP #trap to a vector the monitor owns; the IP is on the TRAP
        StackOverflow,  // SP went below STKOV; the IP is on the instruction that did it
        StackUnderflow, // SP went above STKUN; likewise
        ClassB,         // a class B hardware trap (tfr says which); the IP is on the instruction
        SoftwareReset,  // SRST, or a TRAP to the reset vector the monitor owns
        EmptyVector,    // a TRAP to a vector that holds nothing; the IP is on the TRAP
    };
    struct Event
    {
        Stop stop = Stop::Budget;
        std::uint32_t address = 0; // of the instruction concerned
        std::uint8_t trap = 0;     // the trap number, for Trap and EmptyVector
        std::uint16_t tfr = 0;     // the TFR flag, for hardware traps
        std::string what;          // one line for the board's log
    };
    // What run()'s budget counts.
    enum class Unit { States, Instructions };

    // The C167's reset: SFRs to their reset values, CSP:IP to `start`.
    // Memory other than the SFRs keeps what it holds.
    void reset(BoardMemory& memory, std::uint32_t start);

    // Executes until `budget` states or instructions are spent (the last
    // instruction may go beyond) or an event stops it.
    Event run(BoardMemory& memory, std::uint64_t budget, Unit unit = Unit::States);
    // Executes one instruction.
    Event step(BoardMemory& memory) { return run(memory, 1, Unit::Instructions); }
    // What the last run() spent, in states and in instructions.
    std::uint64_t spentStates() const { return m_spentStates; }
    std::uint64_t spentInstructions() const { return m_spentInstructions; }

    // TRAP numbers whose vectors belong to the monitor: such a TRAP stops
    // the core instead of entering the vector, and so do the hardware traps
    // whose numbers are owned (reset 0, NMI 2, stack 4 and 6, class B 0Ah).
    void setMonitorTraps(std::bitset<128> owned) { m_owned = owned; }

    std::uint32_t address() const { return static_cast<std::uint32_t>(m_csp) << 16 | m_ip; }
    // Moves CSP:IP (CSP is kept in memory too, where the program reads it).
    void setAddress(BoardMemory& memory, std::uint32_t address);
    std::uint16_t ip() const { return m_ip; }
    std::uint8_t csp() const { return m_csp; }
    bool idle() const { return m_idle; }
    void wake() { m_idle = false; }
    std::uint64_t instructions() const { return m_instructions; }

    // R0..R15 of the register bank at CP.
    static std::array<std::uint16_t, 16> registers(const BoardMemory& memory);
    static std::uint16_t sfr(const BoardMemory& memory, std::uint32_t address)
    {
        return memory.wordAt(address);
    }

    // Whether condition code cc holds, by the flags E Z V C N (PSW bits 4..0).
    static const std::array<std::array<bool, 32>, 16> kConditions;

private:
    enum class Ext : std::uint8_t { None, Page, Segment };

    template <bool byStates> void loop(BoardMemory& memory, std::uint64_t budget);
    void execute(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void alu(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void move(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void moveExtended(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void negateOrComplement(std::uint8_t op, std::uint8_t b1);

    // Where an operand is: a GPR of the bank (its number, a byte's for
    // bytes), a data address, or a constant of the instruction.
    struct Location
    {
        enum class Kind : std::uint8_t { Gpr, Memory, Constant };
        Kind kind = Kind::Constant;
        std::uint32_t at = 0;
    };
    // The operands of an instruction by its form, and the pointer register
    // its addressing mode moves (-1: none), before or after the store.
    struct Operands
    {
        Location destination;
        Location source;
        int pointer = -1;
        std::uint16_t pointerValue = 0;
        bool pointerFirst = true;
    };
    Operands operandsOf(Form form, Width width, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    std::uint16_t fetch(const Location& at, bool isByte);
    // Whether the destination takes the store; a word at an odd address traps.
    bool canPut(const Location& at, bool isByte);
    void put(const Location& at, bool isByte, std::uint16_t value);
    void system(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void bitPair(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void bitJump(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void shift(std::uint8_t op, unsigned n, unsigned count);
    void divide(std::uint8_t op, std::uint16_t divisor);
    void extend(std::uint8_t sub, unsigned count, std::uint16_t value);
    void trap(std::uint8_t number);
    void enterTrap(std::uint8_t number);

    // Memory as the instructions see it.
    std::uint16_t readWord(std::uint32_t address);
    std::uint8_t readByte(std::uint32_t address);
    void writeWord(std::uint32_t address, std::uint16_t value);
    void writeByte(std::uint32_t address, std::uint8_t value);
    void writeSfr(std::uint32_t address, std::uint16_t value);
    void store(std::uint32_t address, std::uint16_t value);
    std::uint16_t load(std::uint32_t address) const;
    std::uint32_t dataAddress(std::uint16_t address) const;
    std::uint32_t regWord(std::uint8_t reg) const;
    std::uint32_t regByte(std::uint8_t reg) const;
    std::uint32_t bitWord(std::uint8_t bitoff) const;

    // The GPRs, straight from internal RAM while the bank lies there.
    std::uint16_t gpr(unsigned n)
    {
        if (m_gprsInRam) [[likely]]
            return static_cast<std::uint16_t>(m_gprs[2 * n] | m_gprs[2 * n + 1] << 8);
        return gprOutside(n);
    }
    void setGpr(unsigned n, std::uint16_t value)
    {
        if (m_gprsInRam) [[likely]] {
            m_gprs[2 * n] = static_cast<std::uint8_t>(value);
            m_gprs[2 * n + 1] = static_cast<std::uint8_t>(value >> 8);
            return;
        }
        setGprOutside(n, value);
    }
    std::uint8_t gprByte(unsigned n)
    {
        if (m_gprsInRam) [[likely]]
            return m_gprs[n];
        return readByte(m_cp + n);
    }
    void setGprByte(unsigned n, std::uint8_t value)
    {
        if (m_gprsInRam) [[likely]] {
            m_gprs[n] = value;
            return;
        }
        writeByte(m_cp + n, value);
    }
    std::uint16_t gprOutside(unsigned n);
    void setGprOutside(unsigned n, std::uint16_t value);

    void setFlags(std::uint16_t mask, std::uint16_t flags)
    {
        m_psw = static_cast<std::uint16_t>((m_psw & ~mask) | (flags & mask));
    }
    bool condition(unsigned cc) const { return kConditions[cc & 0xF][m_psw & 0x1F]; }
    bool jump(std::uint16_t target)
    {
        if (target & 1) [[unlikely]] {
            oddBranch(target);
            return false;
        }
        m_next = target;
        m_taken = true;
        return true;
    }
    void oddBranch(std::uint16_t target);
    // Checks that go before an instruction changes anything, so that a trap
    // leaves no trace: a word written at an odd address, a return to one.
    bool writableWord(std::uint32_t address);
    bool returnsToEven();
    void setCsp(std::uint8_t segment);
    void afterSequenceStep();
    void push(std::uint16_t value);
    std::uint16_t pop();
    void fault(std::uint16_t tfr, std::string what);

    void refresh();

    BoardMemory* m_memory = nullptr;
    std::uint8_t* m_top = nullptr;  // page 00F000h..00FFFFh: ESFRs, internal RAM, SFRs
    std::uint8_t* m_gprs = nullptr; // R0 in that page
    std::uint16_t m_psw = 0;        // the PSW while running; in memory between runs
    bool m_attention = false;       // an ATOMIC/EXT sequence or a held stack trap

    std::uint16_t m_ip = 0;
    std::uint8_t m_csp = 0;
    std::uint16_t m_next = 0;    // IP of the next instruction
    std::uint32_t m_current = 0; // address of the instruction executing
    std::uint32_t m_cp = 0xFC00; // copy of CP
    bool m_gprsInRam = true;     // the bank lies below the SFRs
    bool m_taken = false;        // the branch was taken (it costs 2 states more)
    bool m_idle = false;

    // EXTR, EXTP, EXTS and ATOMIC: instructions left in the sequence.
    unsigned m_extCount = 0;
    Ext m_ext = Ext::None;
    bool m_extRegisters = false;
    std::uint32_t m_extBase = 0;
    std::uint16_t m_pendingStack = 0; // a stack trap held back by an ATOMIC/EXT sequence

    bool m_stop = false;
    Event m_event;
    std::bitset<128> m_owned;

    std::uint64_t m_instructions = 0;
    std::uint64_t m_spentStates = 0;
    std::uint64_t m_spentInstructions = 0;
};

} // namespace c166
