#pragma once

#include "module_declarations.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A variable's bytes read as its type. Bytes are in memory order (the
// lowest address first); the C16x keeps a word's low byte at the lower
// address, and a LONGINT or LONGCARD is taken the same way through: its
// low word at the lower address (neither example module stores one; this
// is the order of the chip's own bytes carried on to words).

struct TypedReading
{
    // The type's own reading: "65535", "-1", "TRUE", "'A'", "{0,3}",
    // "ARRAY [0..7]"; "?" when bytes are missing.
    std::string value;
    // The bytes as hex: a byte "41", a word "FFFF", a long "00014C08" (its
    // value); an array's or an unknown type's words one by one.
    std::string hex;
    // False when fewer bytes than the type's size were given or some are
    // missing.
    bool complete = true;
};

TypedReading readTyped(const VariableType& type, std::span<const std::optional<std::uint8_t>> bytes);
TypedReading readTyped(const VariableType& type, std::span<const std::uint8_t> bytes);

// A watch the person adds by address: a byte, a word or a long.
enum class WatchSize { Byte, Word, Long };
VariableType typeOfSize(WatchSize size); // read as unsigned

// An array's elements: each one's index text, address and type.
struct ArrayElement
{
    std::string index; // "[3]"
    std::uint32_t address = 0;
    const VariableType* type = nullptr; // the array's element type
};
std::vector<ArrayElement> arrayElements(const VariableType& array, std::uint32_t address);
