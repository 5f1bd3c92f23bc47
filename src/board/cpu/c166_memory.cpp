#include "c166_core.h"

#include "c166_bytes.h"
#include "c166_registers.h"

namespace c166 {

// --- the core's view of memory -------------------------------------------------

std::uint16_t Core::load(std::uint32_t address) const
{
    // The low twelve bits alone select the word, so the address has to lie in F000h to FFFFh;
    // being even keeps at + 1 inside the page.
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
    // The order matters: load reads through m_top, and m_gprs needs both m_top and m_cp.
    m_top = m_memory->writablePage(0x00F);
    m_cp = load(kCp);
    // A bank is 16 words, 32 bytes, and must end before the SFRs: with these at FE00h, a CP of
    // FDE0h passes and FDE2h doesn't.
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
    // A page without data reads as 0 and raises no fault.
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
    // Either half of PSW comes from m_psw, the odd address giving its high byte.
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
    // The SFRs are the 512 bytes from kSfrBase; the ESFRs lie outside them and are written like
    // plain memory.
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
    // CSP is changed through setCsp, which stores past this switch.
    case kCsp:
    case kZeros:
    case kOnes:
        return;
    case kCp:
        // Forces the pointer even and into F000h to FFFFh: 1235h becomes F234h. m_gprs must follow
        // at once, or registers would still be reached in the old bank.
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
    // Marks the MD register as in use; a word read of MDL takes the mark away.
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
    // The top two bits choose the DPP and the other 14 are the offset: 8123h uses DPP2, and with 5
    // in it gives 14123h.
    const std::uint32_t page = load(kDpp0 + 2u * (address >> 14)) & 0x3FFu;
    return page << 14 | (address & 0x3FFFu);
}

std::uint32_t Core::regWord(std::uint8_t reg) const
{
    if (reg >= 0xF0)
        return m_cp + 2u * (reg & 0xFu);
    return regAddress(reg, m_extRegisters);
}

std::uint32_t Core::regByte(std::uint8_t reg) const
{
    if (reg >= 0xF0)
        return m_cp + (reg & 0xFu);
    return regAddress(reg, m_extRegisters);
}

std::uint32_t Core::bitWord(std::uint8_t bitoff) const
{
    if (bitoff < 0xF0)
        return bitWordAddress(bitoff, m_extRegisters);
    return m_cp + 2u * (bitoff & 0xFu);
}

std::uint16_t Core::gprOutside(unsigned n)
{
    // Takes the full path instead of m_gprs, so a register lying over an SFR follows that SFR's
    // rules.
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

// Looks at the return address without popping it, so an odd one faults with SP still unmoved.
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
    // Wraps inside F000h to FFFFh: from F000h the next SP is FFFEh.
    const auto sp = static_cast<std::uint16_t>(((load(kSp) - 2) | 0xF000) & 0xFFFE);
    store(kSp, sp);
    writeWord(sp, value);
    // The value is already on the stack here; the trap is only noted as pending. SP equal to STKOV
    // doesn't count as overflow.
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
    // Adds the flag to those already in TFR. CSP and IP then go back to the start of the faulting
    // instruction, but what it wrote before the fault stays written.
    store(kTfr, static_cast<std::uint16_t>(load(kTfr) | tfr));
    // The instruction is abandoned where it stands.
    setCsp(static_cast<std::uint8_t>(m_current >> 16));
    m_ip = static_cast<std::uint16_t>(m_current);
    m_stop = true;
    m_event = {Stop::ClassB, m_current, kTrapClassB, tfr,
               "class B trap at " + hex(m_current, 6) + ": " + what};
}

} // namespace c166
