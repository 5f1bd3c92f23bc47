#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How the two 32-byte dumps are shown: sixteen registers in a grid and four
// lines of memory. Both dumps are sixteen words sent high byte first.

using DumpBytes = std::span<const std::uint8_t, 32>;

constexpr int kMemoLineCount = 4;
constexpr int kBytesPerMemoLine = 8;

// R0 to R15, four upper-case hex digits each.
std::array<std::string, 16> registerTexts(DumpBytes dump);

// The label of a memory line: the address in hex with at least six digits,
// and ':'. An address of 0 or below gives "000000:".
std::string memoryLabel(std::int32_t address);

// Line `line` (0 to 3) of the memory view for a dump shown at `address`: the
// label and eight bytes, each word's two bytes swapped so that they read in
// memory order (the C16x keeps a word's low byte at the lower address).
std::string memoryLine(std::int32_t address, int line, DumpBytes dump);

// The dump position (0 to 31) shown as byte `column` (0 to 7) of `line`.
int memoryDumpIndex(int line, int column);

// A memory-start text as the area tabs show it: the address in hex, with
// '0' in front up to six characters.
std::string areaAddressText(std::int32_t address);

// The dump positions whose byte differs between two dumps.
std::vector<int> changedDumpBytes(DumpBytes before, DumpBytes after);
