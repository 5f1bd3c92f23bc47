#pragma once

#include "big_blocks.h"
#include "file_open.h"
#include "text_line_reader.h"
#include "utf8_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text file of the tool chain (a module source, a listing, a HEX file)
// split into lines, as UTF-8 whatever the file holds. The reading is in
// parts, each in a file of its own, which this header brings along:
//   file_open.h         opening an ordinary file without blocking, reading it whole
//   big_blocks.h        the big buffers' memory (large pages, populated blocks)
//   utf8_scan.h         UTF-8 or Latin-1, and the scan for a line's end
//   text_line_reader.h  the same lines read a stretch at a time (TextLineReader)

// A text file's lines, kept in one buffer: the text as it was read (or, when
// some line had to be converted, with each line followed by one '\n'), and
// after it the start of every line. Lines are numbered from 0.
class TextLines
{
public:
    TextLines() = default;

    std::size_t size() const { return m_lineCount; }
    bool empty() const { return size() == 0; }
    // Line `index` (below size()) without its line end.
    std::string_view line(std::size_t index) const
    {
        const std::uint32_t begin = start(index);
        std::uint32_t end = start(index + 1) - 1; // every line has an end
        // A CR right before a closing LF is part of that end: a line holds
        // neither.
        if (m_text[end] == '\n' && end > begin && m_text[end - 1] == '\r')
            --end;
        return std::string_view(m_text.data() + begin, end - begin);
    }

    // Splits `bytes` into lines. A line ends at LF, CR LF or a lone CR; the end
    // is not part of the line. The last line needs no end; nothing after the
    // last line end is no line, so empty bytes have no lines. Each line is
    // checked on its own: valid UTF-8 stays as it is, any other line is taken
    // as Latin-1 and converted. A UTF-8 byte order mark at the start is
    // dropped. NUL bytes stay in the line; a line may be as long as the text.
    // When no line needs converting, `bytes` itself is kept, the line starts
    // after the text in it: in the room it has beyond its size where that
    // suffices (a buffer read from a file mostly has it), else it grows.
    static TextLines split(ByteBuffer bytes);
    // The same on a copy of `bytes`.
    static TextLines split(std::string_view bytes);

private:
    // Splits `bytes` from `first` on when all of it is valid UTF-8, keeping
    // it as the text (a last line without an end gets one); false, with the
    // text in `bytes` untouched, when some sequence is not UTF-8.
    bool splitValidUtf8(ByteBuffer& bytes, std::size_t first);
    // Splits `text`, copying each line, converted from Latin-1 unless it is
    // valid UTF-8, and followed by one '\n'.
    void splitConverting(std::string_view text);
    // Puts `starts` after the text.
    void appendStarts(const std::vector<std::uint32_t>& starts);

    std::uint32_t start(std::size_t index) const
    {
        std::uint32_t value = 0;
        std::memcpy(&value, m_text.data() + m_startsAt + index * sizeof value, sizeof value);
        return value;
    }

    // The text up to m_startsAt, then size() + 1 starts of 32 bits: line i
    // and its line end are m_text[start(i), start(i + 1)). 32 bits hold the
    // starts of any text of at most 2 GB.
    ByteBuffer m_text;
    std::size_t m_startsAt = 0;
    std::size_t m_lineCount = 0;
};

// A text file read whole: its lines, and why reading stopped early, if it did.
struct TextFile
{
    TextLines lines;
    // False when the file could not be opened (failure says why); nothing was
    // read then.
    bool opened = false;
    // Set when opening or reading failed. A read that fails part of the way,
    // or a file that grows past its bound while it is read, keeps the lines
    // whose line end was read before; the part line after them is dropped.
    std::optional<FileError> failure;
};

// Reads a text file whole and splits it into lines (TextLines::split). Only
// an ordinary file of at most `limit` bytes is read (openRegularFile).
TextFile readTextFile(const std::string& path, const FileCalls& calls = {},
                      const FileSizeLimit& limit = kTextFileLimit);
