#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text as UTF-8 whatever a file holds, and the scan that finds a line's end
// and checks its bytes for UTF-8 in one pass.

// `text` as UTF-8: unchanged when it is valid UTF-8, otherwise every byte
// taken as a Latin-1 character.
std::string utf8OrLatin1(std::string_view text);
bool isValidUtf8(std::string_view text);
// Appends each byte of the Latin-1 `text` to `out` as its UTF-8 character.
void appendLatin1AsUtf8(std::string& out, std::string_view text);

// The UTF-8 byte order mark, which a text may start with.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Its length when `bytes` start with it, else 0.
std::size_t byteOrderMarkLength(std::string_view bytes);

// Where a line ends and how it is encoded.
struct LineExtent
{
    // Its first line end (LF or CR), or the end of the text.
    const unsigned char* end;
    bool validUtf8;
};

// The line that starts at `at` in the text that ends at `end`. Its line end
// is found and its bytes checked for UTF-8 in the same pass: a line is read
// from memory once, the plain ASCII between line ends (the bulk of any
// source) sixteen or eight bytes at a time.
LineExtent scanLine(const unsigned char* at, const unsigned char* end);

// Past the line end that starts at `stop` (a CR, LF or `end`): CR LF is one
// line end.
const unsigned char* pastLineEnd(const unsigned char* stop, const unsigned char* end);

inline const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

inline std::string_view textBetween(const unsigned char* begin, const unsigned char* end)
{
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}
