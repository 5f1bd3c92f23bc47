#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ListingScan;

// The listing's symbol table: the names after "Symboltabelle", each with
// its kind and address. Two forms of line stand there:
//     "   \0E032 : Delay:"                      a code label and its address
//     "  Counter       VAR         0F600h"      a name, its kind, its address
// under the title row "Name Art Adresse"; blank lines are passed over.

enum class SymbolKind {
    Label,     // a code label ("\0E018 : loop:"), or LABEL
    Procedure, // PROC or PROCEDURE, or a label the source declares a PROCEDURE
    ModuleBody,// the main start label: the module's body
    Variable,  // VAR
    Constant,  // CONST
    Other,     // any other kind word; Symbol::kindText says which
};

struct Symbol
{
    std::string name;
    SymbolKind kind = SymbolKind::Label;
    // The kind as the listing writes it ("VAR"); "" for the label form.
    std::string kindText;
    std::uint32_t address = 0;
    // The listing line it stands on, from 1.
    std::size_t listingLine = 0;

    // Labels, procedures and the module body name code addresses.
    bool isCode() const
    {
        return kind == SymbolKind::Label || kind == SymbolKind::Procedure ||
               kind == SymbolKind::ModuleBody;
    }
    friend bool operator==(const Symbol&, const Symbol&) = default;
};

// A line of the symbol table that could not be read, for the panel to name.
struct UnreadSymbolLine
{
    std::size_t listingLine = 0; // 0 when the problem is the table's as a whole
    std::string text;            // the line as it stands
    std::string why;             // "no address after the kind", ...
    friend bool operator==(const UnreadSymbolLine&, const UnreadSymbolLine&) = default;
};

struct SymbolTable
{
    // False when the listing has no "Symboltabelle" line.
    bool found = false;
    // In listing order.
    std::vector<Symbol> symbols;
    std::vector<UnreadSymbolLine> unread;

    // The first symbol of that name (names are compared exactly).
    const Symbol* find(std::string_view name) const;
    // "The listing has no symbol table", "2 lines of the symbol table could
    // not be read", ...; empty when all was read.
    std::string problemText() const;
};

// Reads the symbol table's lines (each ended by '\n', the last one may lack
// it); `firstLine` is the listing line number of the first of them.
SymbolTable readSymbolTable(std::string_view lines, std::size_t firstLine);
// The symbol table a listing scan kept (ListingScan::symbolTableText).
SymbolTable readSymbolTable(const ListingScan& scan);

// Labels that the module source declares as procedures become Procedure,
// the label named `mainStartLabel` (blanks around it ignored) ModuleBody.
void markCodeSymbols(SymbolTable& table, const std::vector<std::string>& procedureNames,
                     std::string_view mainStartLabel);

// A name for an address: a symbol and how far the address lies past it.
struct AddressName
{
    const Symbol* symbol = nullptr;
    std::uint32_t offset = 0;
    // "Delay", "Delay+4" (the offset in hex), "Counter".
    std::string text() const;
};

// Which symbols may name an address.
enum class NameScope {
    Code,       // the nearest code symbol at or below the address
    Procedures, // the nearest procedure or module body at or below; any code
                // symbol when none is below
    Exact,      // only a symbol whose address it is (code before variables)
};

std::optional<AddressName> nameOfAddress(const SymbolTable& table, std::uint32_t address,
                                         NameScope scope = NameScope::Code);
