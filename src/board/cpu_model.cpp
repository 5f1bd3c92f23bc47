/*
 * Walks the loaded code word by word without decoding it and derives the registers and PSW from
 * the step and lap counters.
 */
#include "cpu_model.h"

void CpuModel::reset(std::uint32_t startAddress)
{
    m_ip = startAddress & BoardMemory::kAddressMask;
    m_steps = 0;
    m_laps = 0;
    m_registers = {};
    m_psw = 0;
}

void CpuModel::step(const BoardMemory& memory, std::uint32_t startAddress, std::uint32_t blockEnd)
{
    const std::uint16_t word = memory.wordAt(m_ip);
    m_ip = (m_ip + 2) & BoardMemory::kAddressMask;
    // The mask can carry the IP past the top of memory to 0 or 1, which a comparison with blockEnd
    // alone would miss.
    if (m_ip >= blockEnd || m_ip < 2) { // the end of the block, or the top of memory
        m_ip = startAddress & BoardMemory::kAddressMask;
        ++m_laps;
    }
    ++m_steps;

    const auto count = static_cast<std::uint16_t>(m_steps & 0xFFFF);
    m_registers[0] = count;
    m_registers[1] = static_cast<std::uint16_t>(m_ip & 0xFFFF);
    m_registers[2] = m_laps;
    m_registers[3] = word;
    for (unsigned r = 4; r < 16; ++r)
        m_registers[r] = static_cast<std::uint16_t>((m_steps >> (r - 3)) & 0xFFFF);

    std::uint16_t psw = kPswIen;
    if (word & 0x8000)
        psw |= kPswN;
    if (m_laps & 1)
        psw |= kPswC;
    if (word == 0)
        psw |= kPswZ;
    // Steps 64 to 127 give level 1; at step 1024 the level is back at 0.
    psw |= static_cast<std::uint16_t>(((m_steps >> 6) & 0xF) << 12);
    m_psw = psw;
}
