#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A memory window's rows: 256 bytes from an address, sixteen to a row, as
// hex bytes or words with the bytes' characters. Plain data for a table
// model.

constexpr std::uint32_t kMemoryWindowBytes = 256;
constexpr std::uint32_t kMemoryRowBytes = 16;

enum class MemoryCellFormat { Bytes, Words };

struct MemoryCell
{
    std::uint32_t address = 0;
    // "3F" for a byte, "E020" for a word (its value: the byte at the higher
    // address first); "??" for each byte not read.
    std::string text;
    bool changed = false;    // some byte of it differs from the previous reading
    bool breakpoint = false; // some byte of it is a planted breakpoint's
    friend bool operator==(const MemoryCell&, const MemoryCell&) = default;
};

struct MemoryRow
{
    std::uint32_t address = 0;
    std::string label; // "00F600" (at least six hex digits)
    std::vector<MemoryCell> cells;
    // One character a byte: printable ASCII as it is, '.' for any other,
    // ' ' for a byte not read.
    std::string characters;
};

// The rows for `bytes` read from `start` (as many as given; 256 for a
// window), against `previous` (the reading before, same start; empty when
// there is none: nothing is changed then). `breakpoint` marks bytes that are
// a planted breakpoint's (as a Reading's breakpointBytes mark them); it may be empty. Words start at
// `start`; an odd last byte is a cell of its own.
std::vector<MemoryRow> memoryRows(std::uint32_t start,
                                  std::span<const std::optional<std::uint8_t>> bytes,
                                  std::span<const std::optional<std::uint8_t>> previous,
                                  MemoryCellFormat format, const std::vector<bool>& breakpoint = {});

// The next or previous page of a window at `start` (Page Down / Page Up),
// 24 bits wrapping.
std::uint32_t nextMemoryPage(std::uint32_t start);
std::uint32_t previousMemoryPage(std::uint32_t start);
