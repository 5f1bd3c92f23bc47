#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Hexadecimal text as the window shows and reads it: lenient reading,
// unpadded upper-case writing. None of these can fail.

// The upper-case hex digits, indexed by their value: the one table that
// every hex writer of the project takes its digits from.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of one hex digit ('0'-'9', 'A'-'F', 'a'-'f'), or -1.
int hexDigitValue(char c);

// Reads every hex digit of `text` in order and skips everything else; digits
// beyond the eighth shift the oldest ones out (modulo 2^32).
std::int32_t HexToInt(std::string_view text);

// Upper-case hex digits without leading zeros; empty for 0 and for negative
// numbers.
std::string IntToHexText(std::int32_t value);

// Exactly two upper-case hex digits.
std::string ByteToHex(std::uint8_t value);

// "00 7F FF": bytes as two hex digits each, one space between (the protocol
// trace, test failures that show both sides).
std::string hexBytes(std::span<const std::uint8_t> bytes);
