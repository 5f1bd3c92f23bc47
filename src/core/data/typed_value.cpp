/*
 * Turns memory bytes, some of which may be missing, into display text according to a variable's
 * type. readTyped first settles whether the reading is complete, then takes one of two paths: an
 * array gives its bounds and a hex preview, while other types are assembled into one number by
 * little() and worded by kind. The overload for plain bytes wraps them as present and follows the
 * same path. typeOfSize supplies a type where only a width is known, and arrayElements splits an
 * array into addressed entries.
 */
#include "typed_value.h"

#include <algorithm>

namespace {

using Kind = VariableType::Kind;

std::string hexDigits(std::uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    // Fills from the right, lowest nibble first, so the length is exactly `digits`: a short value
    // keeps its zeros in front and nibbles that do not fit are dropped.
    for (int k = digits - 1; k >= 0; --k) {
        text[static_cast<std::size_t>(k)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// The value of `count` bytes from `at`, the lowest address the least
// significant; nothing when one is missing.
std::optional<std::uint32_t> little(std::span<const std::optional<std::uint8_t>> bytes,
                                    std::size_t at, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // The bounds test must come first, as it guards the access to the optional behind it.
        if (at + k >= bytes.size() || !bytes[at + k])
            return std::nullopt;
        // Widened before the shift, because a byte promoted to int could reach the sign bit at k =
        // 3. Bytes 34h, 12h give 1234h.
        value |= std::uint32_t{*bytes[at + k]} << (8 * k);
    }
    return value;
}

std::string characterText(std::uint8_t c)
{
    // The quote character is excluded because it would blur with the quotes around it; it reads as
    // CHR(39).
    if (c >= 0x20 && c < 0x7F && c != '\'')
        return std::string("'") + static_cast<char>(c) + "'";
    return "CHR(" + std::to_string(c) + ")";
}

std::string bitsetText(std::uint32_t value)
{
    std::string text = "{";
    bool first = true;
    // Only the low 16 bits count as members: 8001h gives "{0,15}", and 0 gives "{}".
    for (int bit = 0; bit < 16; ++bit) {
        if (!(value & (1u << bit)))
            continue;
        if (!first)
            text += ',';
        text += std::to_string(bit);
        first = false;
    }
    return text + "}";
}

// The words of the bytes in hex, blank-separated; "??" for a missing byte.
std::string wordsHex(std::span<const std::optional<std::uint8_t>> bytes, std::size_t count)
{
    std::string text;
    for (std::size_t at = 0; at < count; at += 2) {
        if (!text.empty())
            text += ' ';
        // Runs from the higher address down, so each word reads as a number: bytes 34h, 12h give
        // "1234". The test compares k before decrementing it, which lets the unsigned index reach
        // `at` without wrapping, and the min keeps an odd count from reading past its end.
        for (std::size_t k = std::min(at + 2, count); k-- > at;) {
            if (k < bytes.size() && bytes[k])
                text += hexDigits(*bytes[k], 2);
            else
                text += "??";
        }
    }
    return text;
}

} // namespace

TypedReading readTyped(const VariableType& type, std::span<const std::optional<std::uint8_t>> bytes)
{
    TypedReading reading;
    const std::size_t size = type.size();
    reading.complete = bytes.size() >= size;
    for (std::size_t k = 0; k < size && k < bytes.size(); ++k)
        reading.complete = reading.complete && bytes[k].has_value();

    if (type.kind == Kind::Array) {
        reading.value = "ARRAY [" + std::to_string(type.low) + ".." + std::to_string(type.high) + "]";
        // The preview stops at 16 bytes, eight words, however large the array is; the ellipsis
        // marks the cut.
        reading.hex = wordsHex(bytes, std::min<std::size_t>(size, 16));
        if (size > 16)
            reading.hex += " ...";
        return reading;
    }
    // A size other than 1 or 4 is read as one word.
    const std::size_t width = size == 1 ? 1 : size == 4 ? 4 : 2;
    const std::optional<std::uint32_t> value = little(bytes, 0, width);
    // One missing byte makes the whole number unknown, but the hex text still shows the bytes that
    // are there.
    if (!value) {
        reading.value = "?";
        reading.hex = wordsHex(bytes, width);
        if (width == 1)
            reading.hex = reading.hex.substr(reading.hex.size() - 2);
        return reading;
    }
    reading.hex = hexDigits(*value, static_cast<int>(2 * width));
    switch (type.kind) {
    case Kind::Cardinal:
    case Kind::Byte:
    case Kind::LongCard: reading.value = std::to_string(*value); break;
    // The narrowing to 16 bits brings the sign back: FFFFh becomes -1 instead of 65535.
    case Kind::Integer: reading.value = std::to_string(static_cast<std::int16_t>(*value)); break;
    case Kind::LongInt: reading.value = std::to_string(static_cast<std::int32_t>(*value)); break;
    case Kind::Boolean:
        // A value other than 0 and 1 counts as true but keeps its number visible: 2 reads "TRUE
        // (2)".
        reading.value = *value == 0 ? "FALSE" : *value == 1 ? "TRUE" : "TRUE (" + std::to_string(*value) + ")";
        break;
    case Kind::Char: reading.value = characterText(static_cast<std::uint8_t>(*value)); break;
    case Kind::Bitset: reading.value = bitsetText(*value); break;
    case Kind::Unknown:
    case Kind::Array: reading.value = reading.hex; break;
    }
    return reading;
}

TypedReading readTyped(const VariableType& type, std::span<const std::uint8_t> bytes)
{
    // With every element present, a reading can be incomplete only because the span is too short.
    std::vector<std::optional<std::uint8_t>> known(bytes.begin(), bytes.end());
    return readTyped(type, known);
}

VariableType typeOfSize(WatchSize size)
{
    switch (size) {
    case WatchSize::Byte: return basicType(Kind::Byte);
    case WatchSize::Word: {
        VariableType type = basicType(Kind::Cardinal);
        type.text = "WORD";
        return type;
    }
    case WatchSize::Long: {
        VariableType type = basicType(Kind::LongCard);
        type.text = "LONG";
        return type;
    }
    }
    // Reached only for a value outside the enumerators, which is then treated as a word.
    return basicType(Kind::Cardinal);
}

// Each entry points at the element type held inside `array`, so `array` must outlive the result
// and its element list must stay unchanged while the entries are in use.
std::vector<ArrayElement> arrayElements(const VariableType& array, std::uint32_t address)
{
    std::vector<ArrayElement> elements;
    if (array.kind != Kind::Array || array.element.empty())
        return elements;
    const VariableType& element = array.element.front();
    const std::uint32_t step = element.size();
    // A panel shows at most this many; an array larger than that is cut.
    constexpr std::uint64_t kMostElements = 4096;
    const std::uint64_t count = std::min<std::uint64_t>(array.elementCount(), kMostElements);
    elements.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
        // The index text counts from the lower bound, so low = -2 and k = 3 give "[1]". Addresses
        // wrap at 24 bits: from FFFFFEh with a step of 2, the second element lies at 0.
        elements.push_back({"[" + std::to_string(array.low + static_cast<std::int64_t>(k)) + "]",
                            static_cast<std::uint32_t>((address + k * step) & 0xFFFFFFu), &element});
    }
    return elements;
}
