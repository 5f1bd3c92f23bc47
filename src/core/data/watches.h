#pragma once

#include "module_declarations.h"
#include "symbol_table.h"
#include "target_memory.h"
#include "typed_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A watch: a name or an address, what it reads as, and what could not be
// known about it, joined from the listing's symbol table and the source's
// declarations.
struct Watch
{
    std::string name;          // the variable's, or the address's text "0F600h"
    std::uint32_t address = 0;
    VariableType type;         // Unknown: read as a hex word
    // Empty, or why the watch reads as it does: "Type of Speed not known:
    // shown as a hex word", "Speed is not declared in the module".
    std::string problem;

    AddressRange range() const { return {address, type.size()}; }
};

// The watch of a name of the symbol table: its address from there, its type
// from the declarations; nothing when the table has no such name.
std::optional<Watch> watchOfName(const SymbolTable& symbols, const ModuleDeclarations& declarations,
                                 std::string_view name);

// A watch of an address the person typed, read as unsigned of its size.
Watch watchOfAddress(std::uint32_t address, WatchSize size);

// A watch for every VAR of the symbol table, in its order.
std::vector<Watch> moduleWatches(const SymbolTable& symbols, const ModuleDeclarations& declarations);
