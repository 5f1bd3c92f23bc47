#pragma once

// The first byte of every C166 instruction, as the instruction set manual's
// opcode tables give it: the mnemonic, the instruction's length and whether
// the byte is an instruction at all. An undefined first byte makes the core
// raise the class B trap UNDOPC.

#include <array>
#include <cstdint>

namespace c166 {

struct OpcodeInfo
{
    const char* mnemonic; // "?" for an undefined opcode
    std::uint8_t length;  // 2 or 4 bytes; 2 for an undefined opcode
    bool defined;
};

const std::array<OpcodeInfo, 256>& opcodeTable();

inline const OpcodeInfo& opcodeInfo(std::uint8_t opcode)
{
    return opcodeTable()[opcode];
}

} // namespace c166
