#pragma once

#include "big_blocks.h"
#include "file_open.h"
#include "text_line_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Reading the compiler's listing: which lines carry a source line's code
// address, the program's main start label and that label's address.
//
// Listing lines look like this:
//     "   \0E0A2 : E6F06000   MOV R0,#0060h   ;@ 12"   code of source line 12
//     "                      ;@ #MainStart: main"       the main start label
//     "   \0E000 : main:"                               the start label's address
// and the scan ends with the line that holds "Symboltabelle"; the symbol
// table's lines after it are kept as they are, for readSymbolTable
// (symbol_table.h). All tests are case-sensitive substring tests on the line
// as read, without its line end.

enum class ListingLineKind {
    StartLabel,   // holds ";@ " and "#MainStart:"
    Address,      // holds ";@ " (but not "#MainStart:")
    StartAddress, // no ";@ ", holds the known start label followed by ":"
    Other,
};

// What one listing line means, for the caller to apply.
struct ListingLine
{
    ListingLineKind kind = ListingLineKind::Other;
    // StartLabel: the label, everything after "#MainStart:" as it stands
    // (leading blanks included). Address and StartAddress: the address text.
    // A part of the line read, valid as long as that line is: a listing has
    // a line of code for every source line, and copying each address would
    // cost more than reading it.
    std::string_view text;
    // Address lines: the source line number, or nothing when it does not
    // convert (the line is then skipped).
    std::optional<std::int32_t> lineNumber;
    // The scan reads no further line after this one.
    bool endsScan = false;
};

// Classifies one line. `mainStartLabel` is the start label found so far
// (empty before the start-label line): start-address lines are recognised
// only once it is known.
ListingLine readListingLine(std::string_view line, std::string_view mainStartLabel);

// The address text of a line: the rest R after the first backslash (the
// whole line without one), up to the character before its first colon, at
// most the last 5 characters of that. Empty when R has no colon or the colon
// is its first or second character. Characters are UTF-8 code points.
std::string addressTextOf(std::string_view line);

// The source line number of a line: everything after the first ";@ " in R
// (as above) must be a signed decimal number, with blanks allowed only before
// it. Nothing when it is not, or does not fit 32 bits.
std::optional<std::int32_t> lineNumberOf(std::string_view line);

// A whole listing read and classified, for the window to apply in one go
// (its reading can run beside the work on the module's source).
class ListingScan
{
public:
    // Reads the listing at `path` line by line up to and including the line
    // that holds the symbol table's title, and keeps the lines after it (the
    // symbol table), starting with no start label known; the listing is
    // never held whole. A stop request ends the reading early,
    // with what was found so far.
    static ListingScan read(const std::string& path, std::stop_token stop = {},
                            const FileCalls& calls = {});

    // Every address line's source line number and address text, in
    // listing order: a later line for the same number replaces the earlier
    // one's text when applied in this order.
    template <typename Apply> void forEachAddress(Apply apply) const
    {
        std::size_t nextLong = 0;
        for (const Address& address : m_addresses) {
            if (address.length == kLongText)
                apply(address.line, std::string_view(m_longTexts[nextLong++]));
            else
                apply(address.line, std::string_view(address.text.data(), address.length));
        }
    }
    std::size_t addressCount() const { return m_addresses.size(); }

    // The last start label and start address found ("" when none), and
    // whether a start-address line was found at all.
    const std::string& mainStartLabel() const { return m_mainStartLabel; }
    const std::string& mainStartAddr() const { return m_mainStartAddr; }
    bool foundStartAddress() const { return m_foundStartAddress; }
    // "Startaddress: <label>" with the start addresses found after it, as
    // the start panel shows it; nothing when the listing has no start label.
    const std::optional<std::string>& startPanel() const { return m_startPanel; }

    // The lines after the one that holds "Symboltabelle", each followed by
    // '\n', read in the same pass as the rest (the reading went on to the
    // file's end before). At most kSymbolTableLimit bytes are kept.
    static constexpr std::size_t kSymbolTableLimit = std::size_t{4} << 20;
    const std::string& symbolTableText() const { return m_symbolTableText; }
    // The listing line (from 1) that holds "Symboltabelle"; nothing when the
    // scan never reached one.
    std::optional<std::size_t> symbolTableTitleLine() const { return m_symbolTableTitleLine; }
    // True when the symbol table ran past kSymbolTableLimit: its rest was not kept.
    bool symbolTableCut() const { return m_symbolTableCut; }

    // Set when the listing could not be opened or read to its end; what was
    // read before a failure is kept.
    const std::optional<FileError>& failure() const { return m_failure; }

private:
    // Most address texts are five hex digits; a longer one (up to five
    // characters outside ASCII) is kept aside.
    static constexpr std::uint8_t kLongText = 0xFF;
    struct Address
    {
        std::int32_t line = 0;
        std::uint8_t length = 0;
        std::array<char, 7> text{};
    };
    void addAddress(std::int32_t line, std::string_view text);
    void apply(const ListingLine& listed);
    // Keeps the rest of the listing, the symbol table's lines.
    void keepSymbolTable(TextLineReader& listing);

    // A big listing's addresses are a big block: in small pages each would
    // cost a fault the first time it is written.
    std::vector<Address, UninitializedAllocator<Address>> m_addresses;
    std::vector<std::string> m_longTexts;
    std::string m_mainStartLabel;
    std::string m_mainStartAddr;
    bool m_foundStartAddress = false;
    std::optional<std::string> m_startPanel;
    std::string m_symbolTableText;
    std::optional<std::size_t> m_symbolTableTitleLine;
    bool m_symbolTableCut = false;
    std::optional<FileError> m_failure;
};
