#pragma once

#include <array>
#include <cstdint>

// The first-stage bootstrap loader: 32 bytes of C16x code that the chip's
// bootstrap loader stores at FA40h and runs. It receives everything that
// follows into FA60h upward and jumps there after two B7h bytes in a row.
// The debugger sends it after the zero byte; the virtual board compares what
// it receives with it.
inline constexpr std::array<std::uint8_t, 32> kLoaderImage = {
    0xE6, 0xF0, 0x60, 0xFA, 0x7E, 0xB7, 0x9A, 0xB7, 0xFE, 0x70, 0x7E, 0xB7, 0xF2, 0xF1, 0xB2, 0xFE,
    0xB9, 0x20, 0x08, 0x01, 0xF1, 0x54, 0xF1, 0x42, 0x46, 0xF2, 0xB7, 0xB7, 0x3D, 0xF4, 0x0D, 0x00};
