#include "listing_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view kLineMark = ";@ ";
constexpr std::string_view kStartLabelMark = "#MainStart:";
constexpr std::string_view kTableMark = "Symboltabelle";
constexpr std::size_t kAddressLength = 5;

// The rest after the first backslash; the whole line without one.
std::string_view restAfterBackslash(std::string_view line)
{
    const std::size_t at = line.find('\\');
    return at == std::string_view::npos ? line : line.substr(at + 1);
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

// The address text in the rest R after the first backslash, given where R's
// first colon stands.
std::string_view addressTextBefore(std::string_view rest, std::size_t colon)
{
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

// Finds texts in a line the plain way.
class PlainSearch
{
public:
    explicit PlainSearch(std::string_view line) : m_line(line) {}
    std::size_t find(std::string_view text, std::size_t from = 0) const
    {
        return m_line.find(text, from);
    }

private:
    std::string_view m_line;
};

// Finds texts in a line of at most kMostBytes bytes by a map, made in one
// pass, of where the bytes they start with stand: a listing line is
// searched for up to six texts, and this passes over it once instead. The
// texts looked for must start with one of kFirstBytes.
class MappedSearch
{
public:
    static constexpr std::size_t kMostBytes = 128;

    explicit MappedSearch(std::string_view line) : m_line(line)
    {
        std::size_t at = 0;
#if defined(__SSE2__)
        const __m128i semicolon = _mm_set1_epi8(kFirstBytes[0]);
        const __m128i hash = _mm_set1_epi8(kFirstBytes[1]);
        const __m128i backslash = _mm_set1_epi8(kFirstBytes[2]);
        const __m128i colon = _mm_set1_epi8(kFirstBytes[3]);
        const __m128i capitalS = _mm_set1_epi8(kFirstBytes[4]);
        for (; line.size() - at >= 16; at += 16) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
            const auto where = [&](__m128i byte) {
                return std::uint64_t{
                           static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, byte)))}
                       << (at % 64);
            };
            m_where[0][at / 64] |= where(semicolon);
            m_where[1][at / 64] |= where(hash);
            m_where[2][at / 64] |= where(backslash);
            m_where[3][at / 64] |= where(colon);
            m_where[4][at / 64] |= where(capitalS);
        }
#endif
        for (; at < line.size(); ++at)
            if (const int kind = kindOf(line[at]); kind >= 0)
                m_where[static_cast<std::size_t>(kind)][at / 64] |= std::uint64_t{1} << (at % 64);
    }

    std::size_t find(std::string_view text, std::size_t from = 0) const
    {
        const std::array<std::uint64_t, kWords>& where =
            m_where[static_cast<std::size_t>(kindOf(text.front()))];
        for (std::size_t word = from / 64; word < kWords; ++word) {
            std::uint64_t bits = where[word];
            if (word == from / 64)
                bits &= ~std::uint64_t{0} << (from % 64);
            for (; bits != 0; bits &= bits - 1) {
                const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                if (m_line.substr(at, text.size()) == text)
                    return at;
            }
        }
        return std::string_view::npos;
    }

private:
    static constexpr std::string_view kFirstBytes = ";#\\:S";

    // The index of `byte` in kFirstBytes, -1 for none.
    static constexpr int kindOf(char byte)
    {
        switch (byte) {
        case ';':
            return 0;
        case '#':
            return 1;
        case '\\':
            return 2;
        case ':':
            return 3;
        case 'S':
            return 4;
        default:
            return -1;
        }
    }
    static constexpr std::size_t kWords = kMostBytes / 64;

    std::string_view m_line;
    std::array<std::array<std::uint64_t, kWords>, kFirstBytes.size()> m_where{};
};

// True when `label` stands in the line with a colon right after it. The
// colons are looked for: a listing line has few, where a label that starts
// with a blank would be tried at every blank.
template <typename Search>
bool containsLabelWithColon(std::string_view line, const Search& search, std::string_view label)
{
    for (std::size_t colon = search.find(":", label.size()); colon != std::string_view::npos;
         colon = search.find(":", colon + 1)) {
        if (line.substr(colon - label.size(), label.size()) == label)
            return true;
    }
    return false;
}

template <typename Search>
ListingLine readListingLineBy(std::string_view line, const Search& search,
                              std::string_view mainStartLabel)
{
    ListingLine result;
    // Where the part of the line that is searched for the end of the scan
    // starts.
    std::size_t remainder = 0;
    const std::size_t mark = search.find(kLineMark);
    const std::size_t startLabel =
        mark == std::string_view::npos ? std::string_view::npos : search.find(kStartLabelMark);
    if (startLabel != std::string_view::npos) {
        result.kind = ListingLineKind::StartLabel;
        remainder = startLabel + kStartLabelMark.size();
        result.text = line.substr(remainder);
    } else if (mark != std::string_view::npos) {
        result.kind = ListingLineKind::Address;
        remainder = mark + kLineMark.size();
        const std::size_t backslash = search.find("\\");
        const std::size_t restAt = backslash == std::string_view::npos ? 0 : backslash + 1;
        const std::size_t colon = search.find(":", restAt);
        result.text = addressTextBefore(line.substr(restAt),
                                        colon == std::string_view::npos ? colon : colon - restAt);
        // The rest's first mark is the line's own unless the backslash comes
        // after it: a listing line is searched for its mark once.
        if (backslash == std::string_view::npos || backslash < mark) {
            result.lineNumber = lineNumberAfterMark(line.substr(remainder));
        } else if (const std::size_t restMark = search.find(kLineMark, restAt);
                   restMark != std::string_view::npos) {
            result.lineNumber = lineNumberAfterMark(line.substr(restMark + kLineMark.size()));
        }
    } else if (!mainStartLabel.empty() && containsLabelWithColon(line, search, mainStartLabel)) {
        result.kind = ListingLineKind::StartAddress;
        const std::size_t backslash = search.find("\\");
        remainder = backslash == std::string_view::npos ? 0 : backslash + 1;
        const std::size_t colon = search.find(":", remainder);
        result.text = addressTextBefore(
            line.substr(remainder), colon == std::string_view::npos ? colon : colon - remainder);
    }
    result.endsScan = search.find(kTableMark, remainder) != std::string_view::npos;
    return result;
}

} // namespace

std::string addressTextOf(std::string_view line)
{
    const std::string_view rest = restAfterBackslash(line);
    return std::string(addressTextBefore(rest, rest.find(':')));
}

std::optional<std::int32_t> lineNumberOf(std::string_view line)
{
    return lineNumberOfRest(restAfterBackslash(line));
}

ListingLine readListingLine(std::string_view line, std::string_view mainStartLabel)
{
    if (line.size() <= MappedSearch::kMostBytes)
        return readListingLineBy(line, MappedSearch(line), mainStartLabel);
    return readListingLineBy(line, PlainSearch(line), mainStartLabel);
}
