/*
 * Joins two sources into watches: the symbol table decides whether a name exists and where it
 * lies, the declarations decide how its bytes are read. A name without a usable type still gives a
 * watch, with the reason in its problem text. moduleWatches sends each variable symbol through
 * that same lookup, while watchOfAddress needs neither source and derives the type from the size.
 */
#include "watches.h"

#include "c166_decoder.h"

std::optional<Watch> watchOfName(const SymbolTable& symbols, const ModuleDeclarations& declarations,
                                 std::string_view name)
{
    const Symbol* symbol = symbols.find(name);
    if (!symbol)
        return std::nullopt;
    Watch watch;
    watch.name = symbol->name;
    watch.address = symbol->address;
    const DeclaredVariable* declared = declarations.find(name);
    if (!declared) {
        watch.problem = watch.name + " is not declared in the module: shown as a hex word";
    } else {
        watch.type = declared->type;
        if (watch.type.kind == VariableType::Kind::Unknown)
            watch.problem = "Type of " + watch.name + " not known (" + watch.type.text +
                            "): shown as a hex word";
    }
    return watch;
}

Watch watchOfAddress(std::uint32_t address, WatchSize size)
{
    Watch watch;
    watch.address = address & kAddressMask;
    // Six digits are used only beyond segment 0: F600h gives "0F600h", 1F600h gives "01F600h".
    watch.name = c166::hexNumber(watch.address, watch.address > 0xFFFF ? 6 : 4);
    watch.type = typeOfSize(size);
    return watch;
}

std::vector<Watch> moduleWatches(const SymbolTable& symbols, const ModuleDeclarations& declarations)
{
    std::vector<Watch> watches;
    for (const Symbol& symbol : symbols.symbols)
        if (symbol.kind == SymbolKind::Variable)
            if (std::optional<Watch> watch = watchOfName(symbols, declarations, symbol.name))
                watches.push_back(std::move(*watch));
    return watches;
}
