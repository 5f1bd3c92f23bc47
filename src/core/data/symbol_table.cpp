#include "symbol_table.h"

#include "hex_text.h"
#include "listing_scan.h"

#include <algorithm>
#include <charconv>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The blank-separated words of a line.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        const std::size_t begin = at;
        while (at < line.size() && !isBlank(line[at]))
            ++at;
        if (at > begin)
            words.push_back(line.substr(begin, at - begin));
    }
    return words;
}

// A hex address as the listing writes one: "0F600h", "0E000", "F600H".
std::optional<std::uint32_t> hexAddress(std::string_view text)
{
    if (!text.empty() && (text.back() == 'h' || text.back() == 'H'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (error != std::errc() || stop != end || value > 0xFFFFFFu)
        return std::nullopt;
    return value;
}

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isName(std::string_view text)
{
    if (text.empty() || !isNameStart(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isNameStart(c) || (c >= '0' && c <= '9'); });
}

SymbolKind kindOfWord(std::string_view word)
{
    if (word == "VAR")
        return SymbolKind::Variable;
    if (word == "PROC" || word == "PROCEDURE")
        return SymbolKind::Procedure;
    if (word == "LABEL")
        return SymbolKind::Label;
    if (word == "CONST")
        return SymbolKind::Constant;
    return SymbolKind::Other;
}

// One line: a symbol, nothing to read (blank, the title row), or why not.
struct LineReading
{
    std::optional<Symbol> symbol;
    std::string why;
};

LineReading readLine(std::string_view line)
{
    LineReading reading;
    const std::string_view text = trimmed(line);
    if (text.empty())
        return reading;
    const std::vector<std::string_view> words = wordsOf(text);
    if (words.size() == 3 && words[0] == "Name" && words[1] == "Art" && words[2] == "Adresse")
        return reading;
    // The label form: "\0E032 : Delay:".
    if (text.front() == '\\') {
        const std::size_t colon = text.find(':');
        const std::string_view addressText = colon == std::string_view::npos
                                                 ? std::string_view()
                                                 : trimmed(text.substr(1, colon - 1));
        const std::optional<std::uint32_t> address = hexAddress(addressText);
        if (!address) {
            reading.why = "no address before the colon";
            return reading;
        }
        std::string_view name = trimmed(text.substr(colon + 1));
        if (name.empty() || name.back() != ':' || !isName(trimmed(name.substr(0, name.size() - 1)))) {
            reading.why = "no label name ended by a colon after the address";
            return reading;
        }
        name = trimmed(name.substr(0, name.size() - 1));
        reading.symbol = Symbol{std::string(name), SymbolKind::Label, "", *address, 0};
        return reading;
    }
    // The kind form: "Counter VAR 0F600h".
    if (words.size() != 3) {
        reading.why = "not a name, a kind and an address";
        return reading;
    }
    if (!isName(words[0])) {
        reading.why = "not a name: " + std::string(words[0]);
        return reading;
    }
    const std::optional<std::uint32_t> address = hexAddress(words[2]);
    if (!address) {
        reading.why = "not a hex address: " + std::string(words[2]);
        return reading;
    }
    reading.symbol =
        Symbol{std::string(words[0]), kindOfWord(words[1]), std::string(words[1]), *address, 0};
    return reading;
}

} // namespace

const Symbol* SymbolTable::find(std::string_view name) const
{
    const auto at = std::find_if(symbols.begin(), symbols.end(),
                                 [name](const Symbol& symbol) { return symbol.name == name; });
    return at == symbols.end() ? nullptr : &*at;
}

std::string SymbolTable::problemText() const
{
    if (!found)
        return "The listing has no symbol table";
    if (unread.empty())
        return {};
    if (unread.size() == 1)
        return "1 line of the symbol table could not be read";
    return std::to_string(unread.size()) + " lines of the symbol table could not be read";
}

SymbolTable readSymbolTable(std::string_view lines, std::size_t firstLine)
{
    SymbolTable table;
    table.found = true;
    std::size_t number = firstLine;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        LineReading reading = readLine(line);
        if (reading.symbol) {
            reading.symbol->listingLine = number;
            table.symbols.push_back(std::move(*reading.symbol));
        } else if (!reading.why.empty()) {
            table.unread.push_back({number, std::string(line), std::move(reading.why)});
        }
        ++number;
    }
    return table;
}

SymbolTable readSymbolTable(const ListingScan& scan)
{
    if (!scan.symbolTableTitleLine())
        return SymbolTable{};
    SymbolTable table = readSymbolTable(scan.symbolTableText(), *scan.symbolTableTitleLine() + 1);
    if (scan.symbolTableCut())
        table.unread.push_back({0, "", "the symbol table is longer than any of its kind; its rest "
                                       "was not read"});
    return table;
}

void markCodeSymbols(SymbolTable& table, const std::vector<std::string>& procedureNames,
                     std::string_view mainStartLabel)
{
    const std::string_view start = trimmed(mainStartLabel);
    for (Symbol& symbol : table.symbols) {
        if (symbol.kind != SymbolKind::Label)
            continue;
        if (!start.empty() && symbol.name == start)
            symbol.kind = SymbolKind::ModuleBody;
        else if (std::find(procedureNames.begin(), procedureNames.end(), symbol.name) !=
                 procedureNames.end())
            symbol.kind = SymbolKind::Procedure;
    }
}

std::string AddressName::text() const
{
    if (!symbol)
        return {};
    return offset == 0 ? symbol->name : symbol->name + "+" + IntToHexText(static_cast<std::int32_t>(offset));
}

namespace {

// The symbol with the highest address at or below `address` among those
// `take` accepts; the first in listing order among equals.
template <typename Take>
const Symbol* nearestAtOrBelow(const SymbolTable& table, std::uint32_t address, Take take)
{
    const Symbol* best = nullptr;
    for (const Symbol& symbol : table.symbols) {
        if (!take(symbol) || symbol.address > address)
            continue;
        if (!best || symbol.address > best->address)
            best = &symbol;
    }
    return best;
}

} // namespace

std::optional<AddressName> nameOfAddress(const SymbolTable& table, std::uint32_t address,
                                         NameScope scope)
{
    const Symbol* symbol = nullptr;
    switch (scope) {
    case NameScope::Exact:
        symbol = nearestAtOrBelow(table, address, [address](const Symbol& s) {
            return s.isCode() && s.address == address;
        });
        if (!symbol)
            symbol = nearestAtOrBelow(table, address,
                                      [address](const Symbol& s) { return s.address == address; });
        break;
    case NameScope::Procedures:
        symbol = nearestAtOrBelow(table, address, [](const Symbol& s) {
            return s.kind == SymbolKind::Procedure || s.kind == SymbolKind::ModuleBody;
        });
        if (symbol)
            break;
        [[fallthrough]];
    case NameScope::Code:
        symbol = nearestAtOrBelow(table, address, [](const Symbol& s) { return s.isCode(); });
        break;
    }
    if (!symbol)
        return std::nullopt;
    return AddressName{symbol, address - symbol->address};
}
