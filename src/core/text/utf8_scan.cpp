#include "utf8_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The length of the UTF-8 sequence that starts at `bytes[0]`, a byte of at
// least 0x80, with `available` bytes from there on; 0 when the bytes there
// are no valid sequence (overlong forms, surrogates and code points past
// U+10FFFF are not).
std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t available)
{
    const unsigned char lead = bytes[0];
    // Sequence length and the allowed range of the second byte.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (bytes[k] < 0x80 || bytes[k] > 0xBF)
            return 0;
    return length;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

std::uint64_t loadWord(const unsigned char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The index of the first byte of `word` (as loaded from memory) whose high
// bit is set in `flags`; flags must not be 0.
unsigned firstFlaggedByte(std::uint64_t flags)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(flags)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(flags)) / 8;
}

// High bit set in each byte of `word` that equals `c`. A byte above one
// that matches may be flagged too (the borrow runs on), never one below:
// the first flagged byte is always a match.
std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char c)
{
    const std::uint64_t zeroWhereEqual = word ^ (kEveryByte * c);
    return (zeroWhereEqual - kEveryByte) & ~zeroWhereEqual & kHighBits;
}

bool isLineEndOrNotAscii(unsigned char byte)
{
    return byte == '\n' || byte == '\r' || byte >= 0x80;
}

// The first byte from `at` on that ends a line (LF or CR) or is not ASCII,
// or `end`: the plain ASCII text between line ends, the bulk of any source,
// is passed over sixteen bytes at a time where the processor compares that
// many at once, else eight.
const unsigned char* nextLineEndOrNotAscii(const unsigned char* at, const unsigned char* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
        // One bit per byte, its high bit: set for a line end (all ones) and
        // for a byte that is not ASCII.
        const auto flags = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, bytes)));
        if (flags != 0)
            return at + std::countr_zero(flags);
        at += 16;
    }
#endif
    while (end - at >= 8) {
        const std::uint64_t word = loadWord(at);
        const std::uint64_t flags =
            (word & kHighBits) | bytesEqualTo(word, '\n') | bytesEqualTo(word, '\r');
        if (flags != 0)
            return at + firstFlaggedByte(flags);
        at += 8;
    }
    while (at != end && !isLineEndOrNotAscii(*at))
        ++at;
    return at;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Plain ASCII, the bulk of any source, eight bytes at a time.
        while (size - i >= 8 && (loadWord(bytes + i) & kHighBits) == 0)
            i += 8;
        if (i == size)
            break;
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void appendLatin1AsUtf8(std::string& out, std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
}

std::string utf8OrLatin1(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    std::string converted;
    converted.reserve(text.size() * 2);
    appendLatin1AsUtf8(converted, text);
    return converted;
}

std::size_t byteOrderMarkLength(std::string_view bytes)
{
    return bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

LineExtent scanLine(const unsigned char* at, const unsigned char* end)
{
    bool valid = true;
    for (;;) {
        at = nextLineEndOrNotAscii(at, end);
        if (at == end || *at < 0x80)
            return {at, valid};
        const std::size_t length = utf8SequenceLength(at, static_cast<std::size_t>(end - at));
        if (length == 0) {
            valid = false;
            ++at;
        } else {
            at += length;
        }
    }
}

const unsigned char* pastLineEnd(const unsigned char* stop, const unsigned char* end)
{
    if (stop == end)
        return end;
    return stop + ((*stop == '\r' && stop + 1 != end && stop[1] == '\n') ? 2 : 1);
}
