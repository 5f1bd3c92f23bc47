#include "listing_scan.h"

#include "text_line_reader.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view kLineMark = ";@ ";
constexpr std::string_view kStartLabelMark = "#MainStart:";
constexpr std::string_view kTableMark = "Symboltabelle";
constexpr std::size_t kAddressLength = 5;

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// The rest after the first backslash; the whole line without one.
std::string_view restAfterBackslash(std::string_view line)
{
    const std::size_t at = line.find('\\');
    return at == std::string_view::npos ? line : line.substr(at + 1);
}

// True when `label` stands in `text` with a colon right after it. The
// colons are looked for: a listing line has few, where a label that starts
// with a blank would be tried at every blank.
bool containsLabelWithColon(std::string_view text, std::string_view label)
{
    for (std::size_t colon = text.find(':', label.size()); colon != std::string_view::npos;
         colon = text.find(':', colon + 1)) {
        if (text.substr(colon - label.size(), label.size()) == label)
            return true;
    }
    return false;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Drops the last character (code point) of `text`.
std::string_view withoutLastCharacter(std::string_view text)
{
    if (text.empty())
        return text;
    std::size_t end = text.size() - 1;
    while (end > 0 && isContinuationByte(text[end]))
        --end;
    return text.substr(0, end);
}

// The last `count` characters (code points) of `text`.
std::string_view lastCharacters(std::string_view text, std::size_t count)
{
    std::size_t begin = text.size();
    while (begin > 0 && count > 0) {
        --begin;
        if (!isContinuationByte(text[begin]))
            --count;
    }
    return text.substr(begin);
}

} // namespace

namespace {

// addressTextOf and lineNumberOf on the rest after the first backslash,
// found once for both.
std::string_view addressTextOfRest(std::string_view rest)
{
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return {};
    // The colon and the character just before it (the blank in "0E0A2 :")
    // are not part of the address.
    const std::string_view address = withoutLastCharacter(rest.substr(0, colon));
    return lastCharacters(address, kAddressLength);
}

// The source line number written after a line mark: a signed decimal number
// with blanks allowed only before it.
std::optional<std::int32_t> lineNumberAfterMark(std::string_view number)
{
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t'))
        number.remove_prefix(1);
    // from_chars takes no '+'; a '+' is allowed in front of the digits, a
    // second sign is not.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-')
        number.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value, 10);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> lineNumberOfRest(std::string_view rest)
{
    const std::size_t mark = rest.find(kLineMark);
    if (mark == std::string_view::npos)
        return std::nullopt;
    return lineNumberAfterMark(rest.substr(mark + kLineMark.size()));
}

} // namespace

std::string addressTextOf(std::string_view line)
{
    return std::string(addressTextOfRest(restAfterBackslash(line)));
}

std::optional<std::int32_t> lineNumberOf(std::string_view line)
{
    return lineNumberOfRest(restAfterBackslash(line));
}

ListingLine readListingLine(std::string_view line, std::string_view mainStartLabel)
{
    ListingLine result;
    // The part of the line that is searched for the end of the scan.
    std::string_view remainder = line;
    const std::size_t mark = line.find(kLineMark);
    const std::size_t startLabel =
        mark == std::string_view::npos ? std::string_view::npos : line.find(kStartLabelMark);
    if (startLabel != std::string_view::npos) {
        result.kind = ListingLineKind::StartLabel;
        remainder = line.substr(startLabel + kStartLabelMark.size());
        result.text = remainder;
    } else if (mark != std::string_view::npos) {
        result.kind = ListingLineKind::Address;
        remainder = line.substr(mark + kLineMark.size());
        const std::size_t backslash = line.find('\\');
        const std::string_view rest =
            backslash == std::string_view::npos ? line : line.substr(backslash + 1);
        result.text = addressTextOfRest(rest);
        // The rest's first mark is the line's own unless the backslash comes
        // after it: a listing line is searched for its mark once.
        result.lineNumber = backslash == std::string_view::npos || backslash < mark
                                ? lineNumberAfterMark(remainder)
                                : lineNumberOfRest(rest);
    } else if (!mainStartLabel.empty() && containsLabelWithColon(line, mainStartLabel)) {
        result.kind = ListingLineKind::StartAddress;
        remainder = restAfterBackslash(line);
        result.text = addressTextOfRest(remainder);
    }
    result.endsScan = contains(remainder, kTableMark);
    return result;
}

void ListingScan::addAddress(std::int32_t line, std::string_view text)
{
    Address address;
    address.line = line;
    if (text.size() <= address.text.size()) {
        address.length = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), address.text.begin());
    } else {
        address.length = kLongText;
        m_longTexts.emplace_back(text);
    }
    m_addresses.push_back(address);
}

void ListingScan::apply(const ListingLine& listed)
{
    switch (listed.kind) {
    case ListingLineKind::StartLabel:
        m_mainStartLabel = listed.text;
        m_startPanel = "Startaddress: " + m_mainStartLabel;
        break;
    case ListingLineKind::Address:
        // A number that does not convert names no row.
        if (listed.lineNumber)
            addAddress(*listed.lineNumber, listed.text);
        break;
    case ListingLineKind::StartAddress:
        m_mainStartAddr = listed.text;
        m_foundStartAddress = true;
        // A start address is known only after a start label.
        *m_startPanel += ' ';
        *m_startPanel += listed.text;
        break;
    case ListingLineKind::Other:
        break;
    }
}

void ListingScan::keepSymbolTable(TextLineReader& listing)
{
    // A symbol table has a line per name: few beside the lines of code.
    std::string_view line;
    while (listing.nextLine(line)) {
        if (m_symbolTableText.size() + line.size() + 1 > kSymbolTableLimit) {
            m_symbolTableCut = true;
            listing.skipToEnd();
            return;
        }
        m_symbolTableText += line;
        m_symbolTableText += '\n';
    }
}

ListingScan ListingScan::read(const std::string& path, std::stop_token stop, const FileCalls& calls)
{
    ListingScan scan;
    TextLineReader listing(path, calls);
    if (!listing.isOpen()) {
        scan.m_failure = listing.failure();
        return scan;
    }
    // A listing has about one address line in 64 bytes: room for them at
    // once, since every growth of a big block copies it to fresh pages.
    scan.m_addresses.reserve(static_cast<std::size_t>(listing.fileSize() / 64));
    // How often a stop is looked for: often enough to end within a
    // fraction of a millisecond, seldom enough to cost nothing.
    constexpr unsigned kLinesBetweenStopChecks = 4096;
    unsigned untilStopCheck = kLinesBetweenStopChecks;
    std::string_view line;
    std::size_t lineNumber = 0;
    while (listing.nextLine(line)) {
        ++lineNumber;
        if (--untilStopCheck == 0) {
            untilStopCheck = kLinesBetweenStopChecks;
            if (stop.stop_requested())
                return scan;
        }
        const ListingLine listed = readListingLine(line, scan.m_mainStartLabel);
        scan.apply(listed);
        if (listed.endsScan) {
            scan.m_symbolTableTitleLine = lineNumber;
            scan.keepSymbolTable(listing);
            break;
        }
    }
    scan.m_failure = listing.failure();
    return scan;
}
