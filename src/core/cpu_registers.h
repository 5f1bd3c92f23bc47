#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The CPU's system registers as one memory dump of FE00h holds them, DPP0 to
// STKUN, each by the index of its word in the dump (FE00h + 2 x index); the
// word at FE0Ah is none of them.
constexpr std::int32_t kCpuRegistersAddress = 0xFE00;

struct CpuRegister
{
    const char* name;
    std::size_t index;
};

inline constexpr std::array<CpuRegister, 11> kCpuRegisters{{{"DPP0", 0},
                                                             {"DPP1", 1},
                                                             {"DPP2", 2},
                                                             {"DPP3", 3},
                                                             {"CSP", 4},
                                                             {"MDH", 6},
                                                             {"MDL", 7},
                                                             {"CP", 8},
                                                             {"SP", 9},
                                                             {"STKOV", 10},
                                                             {"STKUN", 11}}};

constexpr std::size_t kCspIndex = 4;
constexpr std::size_t kSpIndex = 9;
constexpr std::size_t kStkunIndex = 11;

// Where a register of the dump lies in memory.
constexpr std::uint32_t cpuRegisterAddress(std::size_t index)
{
    return static_cast<std::uint32_t>(kCpuRegistersAddress) + 2 * static_cast<std::uint32_t>(index);
}
