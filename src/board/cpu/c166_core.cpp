#include "c166_core.h"

#include "c166_bytes.h"
#include "c166_fast_run.h"
#include "c166_isa.h"
#include "c166_registers.h"

#include <algorithm>

namespace c166 {

namespace {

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

const std::uint8_t kZeroPage[BoardMemory::kPageSize] = {};

} // namespace

const std::array<std::array<bool, 32>, 16> Core::kConditions = makeConditions();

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
            fast::FastRun run{ip, psw, states, instructions};
            const fast::FastView view{code, gprs, m_top, &memory};
            const bool other = internalRam ? fast::runFast<byStates, true>(run, view, budget)
                                           : fast::runFast<byStates, false>(run, view, budget);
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

} // namespace c166
