#pragma once

#include "board_memory.h"

#include <array>
#include <cstdint>

// A deterministic stand-in for the C16x CPU: it does not decode
// instructions, it walks the loaded code one word (2 bytes) per step and
// wraps back to the start address at the end of the loaded block. The
// registers and the PSW follow rules a person can check by eye:
//   R0        the step count (low 16 bits)
//   R1        the instruction pointer (low 16 bits) after the step
//   R2        the laps: how often the walk wrapped back to the start
//   R3        the word just executed (as the C16x reads it, low byte first)
//   R4..R15   the step count shifted right by 1..12: ever slower counters
//   PSW       N = bit 15 of R3, C = odd lap, Z = R3 is 0, IEN once run,
//             ILVL = bits 6..9 of the step count
class CpuModel
{
public:
    static constexpr std::uint16_t kPswN = 1u << 0;
    static constexpr std::uint16_t kPswC = 1u << 1;
    static constexpr std::uint16_t kPswZ = 1u << 3;
    static constexpr std::uint16_t kPswIen = 1u << 11;

    // Clears registers, PSW and counters; the IP goes to `startAddress`.
    void reset(std::uint32_t startAddress);
    void setIp(std::uint32_t address) { m_ip = address & BoardMemory::kAddressMask; }

    // Executes the word at the IP and moves on by 2; at or beyond
    // `blockEnd` the IP goes back to `startAddress`.
    void step(const BoardMemory& memory, std::uint32_t startAddress, std::uint32_t blockEnd);

    std::uint32_t ip() const { return m_ip; }
    const std::array<std::uint16_t, 16>& registers() const { return m_registers; }
    std::uint16_t psw() const { return m_psw; }
    std::uint64_t stepCount() const { return m_steps; }

private:
    std::uint32_t m_ip = 0;
    std::uint64_t m_steps = 0;
    std::uint16_t m_laps = 0;
    std::array<std::uint16_t, 16> m_registers{};
    std::uint16_t m_psw = 0;
};
