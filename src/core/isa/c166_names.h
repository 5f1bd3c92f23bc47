#pragma once

// The names the C167CR gives its special function registers and some of
// their bits, for the text of instructions: `MOV P2,R1`, `BSET IEN`.

#include <cstdint>
#include <string_view>

namespace c166 {

// The name of the SFR or ESFR whose word is at `address` (00F000h..00F1FFh,
// 00FE00h..00FFFFh of segment 0, even), or empty.
std::string_view sfrName(std::uint32_t address);

// The name of bit `bit` of the word at `address` where the C167CR names the
// bit on its own (IEN for PSW.11), or empty.
std::string_view bitName(std::uint32_t address, unsigned bit);

} // namespace c166
