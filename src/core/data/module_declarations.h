#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The module's own declarations read from its source: each module-level
// VAR with its type and size, and the names of its procedures. Only what a
// watch needs is understood: the basic types, ARRAY [a..b] OF T (nested, or
// with several ranges), CONST values in the bounds and TYPE names for such
// types (and BYTE). Variables inside procedures are passed over; they have no fixed
// address.

struct VariableType
{
    enum class Kind {
        Cardinal, // 16 bits unsigned
        Integer,  // 16 bits signed
        Boolean,  // 1 byte: 0 FALSE, 1 TRUE
        Char,     // 1 byte
        Bitset,   // 16 bits, {0,3,15}
        LongInt,  // 32 bits signed, the low word at the lower address
        LongCard, // 32 bits unsigned, the same
        Byte,     // 1 byte unsigned (SYSTEM's BYTE, a watch of a byte)
        Array,
        Unknown,  // shown as a hex word
    };
    Kind kind = Kind::Unknown;
    // The type as the source writes it: "CARDINAL", "ARRAY [0..7] OF CARDINAL",
    // the name of a TYPE.
    std::string text;
    // Arrays: the index range and the element type (exactly one).
    std::int64_t low = 0;
    std::int64_t high = -1;
    std::vector<VariableType> element;

    // Bytes in memory: 2 for an unknown type (the word shown).
    std::uint32_t size() const;
    std::uint64_t elementCount() const { return high >= low ? std::uint64_t(high - low) + 1 : 0; }
};

VariableType basicType(VariableType::Kind kind);

struct DeclaredVariable
{
    std::string name;
    VariableType type;
    int sourceLine = 0; // from 1
};

struct ModuleDeclarations
{
    std::vector<DeclaredVariable> variables;
    std::vector<std::string> procedures;
    // What could not be read: "line 12: Table: unknown type Row", ...
    std::vector<std::string> problems;

    const DeclaredVariable* find(std::string_view name) const;
};

// Reads the declarations from a module's source text.
ModuleDeclarations readModuleDeclarations(std::string_view source);
