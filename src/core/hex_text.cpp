/*
 * Converts between hex text and numbers, with one digit reader for input and one shared digit
 * table for output.
 */
#include "hex_text.h"

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::int32_t HexToInt(std::string_view text)
{
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            continue;
        // Collected unsigned so that filling the top bit is well defined; "FFFFFFFF" turns into -1
        // only in the final cast.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

std::string IntToHexText(std::int32_t value)
{
    std::string text;
    // Remainders arrive lowest digit first, hence the insertion at the front: 26 gives "A", then
    // "1A".
    while (value > 0) {
        text.insert(text.begin(), kHexDigits[value % 16]);
        value /= 16;
    }
    return text;
}

std::string ByteToHex(std::uint8_t value)
{
    return {kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

std::string hexBytes(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += ByteToHex(byte);
    }
    return text;
}
