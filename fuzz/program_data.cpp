// The program's data by name on any bytes: the first half of the input as a
// module source (its declarations), the second as a symbol table's lines;
// each variable then read from bytes of the input at its symbol's address,
// the addresses named, the dumps planned and the call stack read from them.
#include "call_stack.h"
#include "module_declarations.h"
#include "program_image.h"
#include "source_grid.h"
#include "symbol_table.h"
#include "target_memory.h"
#include "typed_value.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ModuleDeclarations declarations = readModuleDeclarations(input.substr(0, size / 2));
    SymbolTable symbols = readSymbolTable(input.substr(size / 2), 1);
    markCodeSymbols(symbols, declarations.procedures, "main");

    // Memory and the program image: the input's bytes over and over.
    ProgramImage image;
    std::vector<std::optional<std::uint8_t>> memory;
    for (std::size_t k = 0; k < 512 && size > 0; ++k) {
        image.set(static_cast<std::uint32_t>(0xE000 + k), data[k % size]);
        memory.push_back(data[(k * 7) % size]);
    }
    std::vector<AddressRange> ranges;
    for (const DeclaredVariable& variable : declarations.variables) {
        const Symbol* symbol = symbols.find(variable.name);
        const std::uint32_t address = symbol ? symbol->address : 0;
        ranges.push_back({address, variable.type.size()});
        const TypedReading reading = readTyped(variable.type, memory);
        if (reading.hex.empty())
            std::abort();
        for (const ArrayElement& element : arrayElements(variable.type, address)) {
            if (element.type == nullptr)
                std::abort();
            (void)readTyped(*element.type, memory);
        }
    }
    for (const Symbol& symbol : symbols.symbols) {
        const std::optional<AddressName> name = nameOfAddress(symbols, symbol.address, NameScope::Exact);
        if (!name || name->symbol->address != symbol.address)
            std::abort();
        (void)nameOfAddress(symbols, symbol.address + 3, NameScope::Procedures);
    }
    // Planned dumps stay few: each range is bounded by its type's size.
    if (ranges.size() < 64)
        (void)plannedDumps(ranges);

    std::vector<std::uint8_t> stack;
    for (std::size_t k = 0; k < 64 && size > 0; ++k)
        stack.push_back(data[(k * 3) % size]);
    const SourceGrid grid;
    const CallStack calls = readCallStack({0xE010, 0xFBC0, 0xFC00, stack}, image, symbols, grid, 16);
    if (calls.frames.empty() || calls.frames.size() > 16)
        std::abort();
    return 0;
}
