#pragma once

// Small helpers the core's files share: words of memory loaded and stored,
// low byte first as the C166 keeps them, and numbers as the board's log
// writes them. An instruction's words (word(b2, b3)) come with the operand
// layout.

#include "c166_operand_layout.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace c166 {

inline std::string hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, static_cast<unsigned>(value));
    return text;
}

// A word of the register bank, low byte first as the C166 keeps it.
inline std::uint16_t loadWord(const std::uint8_t* at)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline void storeWord(std::uint8_t* at, std::uint16_t value)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, 2);
        return;
    }
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace c166
