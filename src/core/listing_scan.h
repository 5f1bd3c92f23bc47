#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the compiler's listing: which lines carry a source line's code
// address, the program's main start label and that label's address.
//
// Listing lines look like this:
//     "   \0E0A2 : E6F06000   MOV R0,#0060h   ;@ 12"   code of source line 12
//     "                      ;@ #MainStart: main"       the main start label
//     "   \0E000 : main:"                               the start label's address
// and the scan ends with the line that holds "Symboltabelle" (the symbol
// table after it is never read). All tests are case-sensitive substring
// tests on the line as read, without its line end.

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
