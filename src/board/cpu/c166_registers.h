#pragma once

// Where the C167 keeps the registers the core works with, and their bits.
// The instruction set manual leaves these to the chip: the addresses and
// reset values are the C167CR's (its user's manual and data sheet).

#include "c166_operand_layout.h"

#include <cstdint>

namespace c166 {

// Special function registers, word addresses in segment 0.
inline constexpr std::uint32_t kDpp0 = 0xFE00; // DPP0..DPP3 at FE00h..FE06h
inline constexpr std::uint32_t kCsp = 0xFE08;
inline constexpr std::uint32_t kMdh = 0xFE0C;
inline constexpr std::uint32_t kMdl = 0xFE0E;
inline constexpr std::uint32_t kCp = 0xFE10;
inline constexpr std::uint32_t kSp = 0xFE12;
inline constexpr std::uint32_t kStkov = 0xFE14;
inline constexpr std::uint32_t kStkun = 0xFE16;
inline constexpr std::uint32_t kMdc = 0xFF0E;
inline constexpr std::uint32_t kPsw = 0xFF10;
inline constexpr std::uint32_t kSyscon = 0xFF12;
inline constexpr std::uint32_t kZeros = 0xFF1C;
inline constexpr std::uint32_t kOnes = 0xFF1E;
inline constexpr std::uint32_t kTfr = 0xFFAC;
inline constexpr std::uint32_t kP2 = 0xFFC0;
inline constexpr std::uint32_t kDp2 = 0xFFC2;

// The areas the short addressing modes reach (kSfrBase, kBitRamBase, ...)
// come with the operand layout.
inline constexpr std::uint32_t kIramBegin = 0xF600;   // the C167CR's 2 KB internal RAM
inline constexpr std::uint32_t kIramEnd = 0xFE00;

// Reset values.
inline constexpr std::uint16_t kResetSp = 0xFC00;
inline constexpr std::uint16_t kResetStkov = 0xFA00;
inline constexpr std::uint16_t kResetStkun = 0xFC00;
inline constexpr std::uint16_t kResetCp = 0xFC00;

// PSW bits.
inline constexpr std::uint16_t kPswN = 1u << 0;
inline constexpr std::uint16_t kPswC = 1u << 1;
inline constexpr std::uint16_t kPswV = 1u << 2;
inline constexpr std::uint16_t kPswZ = 1u << 3;
inline constexpr std::uint16_t kPswE = 1u << 4;
inline constexpr std::uint16_t kPswMulip = 1u << 5;
inline constexpr std::uint16_t kPswUsr0 = 1u << 6;
inline constexpr std::uint16_t kPswHlden = 1u << 10;
inline constexpr std::uint16_t kPswIen = 1u << 11;
inline constexpr std::uint16_t kPswFlags = kPswN | kPswC | kPswV | kPswZ | kPswE;
inline constexpr std::uint16_t kPswWritable = 0xFC7F; // bits 7..9 read as 0

// MDC: MD register in use.
inline constexpr std::uint16_t kMdcMdriu = 1u << 4;
// SYSCON: segmentation disabled (no CSP pushed by traps).
inline constexpr std::uint16_t kSysconSgtdis = 1u << 11;

// TFR: which hardware trap was taken.
inline constexpr std::uint16_t kTfrNmi = 1u << 15;
inline constexpr std::uint16_t kTfrStkof = 1u << 14;
inline constexpr std::uint16_t kTfrStkuf = 1u << 13;
inline constexpr std::uint16_t kTfrUndopc = 1u << 7;
inline constexpr std::uint16_t kTfrPrtflt = 1u << 3;
inline constexpr std::uint16_t kTfrIllopa = 1u << 2;
inline constexpr std::uint16_t kTfrIllina = 1u << 1;

// Trap numbers (the vector is at 4 x number in segment 0).
inline constexpr std::uint8_t kTrapReset = 0x00;
inline constexpr std::uint8_t kTrapNmi = 0x02;
inline constexpr std::uint8_t kTrapStackOverflow = 0x04;
inline constexpr std::uint8_t kTrapStackUnderflow = 0x06;
inline constexpr std::uint8_t kTrapClassB = 0x0A;

} // namespace c166
