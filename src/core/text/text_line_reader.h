#pragma once

#include "big_blocks.h"
#include "file_open.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reads a file line by line, by the rules of TextLines::split (text_lines.h).
//
// The file is opened by the constructor (openRegularFile: only an ordinary
// file of at most `limit` bytes) and read a stretch at a time, into one
// buffer that is reused: a file read once from start to end is never held
// whole. An open or read that fails ends the lines, as does a file that
// grows past `limit` while it is read; `failure()` then tells why. As with a
// whole read, the lines whose line end came before the failure are given,
// the part line after them is not.
class TextLineReader
{
public:
    explicit TextLineReader(std::string path, FileCalls calls = {},
                            FileSizeLimit limit = kTextFileLimit);
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The file's size when it was opened.
    std::uint64_t fileSize() const { return m_size; }

    // The next line into `line`; false at the end of the file or after a
    // failure (the partial line read before a failure is not given).
    bool readLine(std::string& line);
    // The same without a copy: `line` is valid until the next call.
    bool nextLine(std::string_view& line);
    // Reads the rest of the file without splitting it, only to learn whether
    // it can be read to its end (failure() says why not).
    void skipToEnd();

    // Set once opening or reading failed.
    const std::optional<FileError>& failure() const { return m_failure; }

private:
    // Reads the next stretch into the buffer; false when there is none
    // (the end of the file, or a failure).
    bool readMore();
    // `bytes`, a whole line, as UTF-8.
    std::string_view given(std::string_view bytes, bool validUtf8);

    std::string m_path;
    FileCalls::ReadCall m_read;
    FileSizeLimit m_limit;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    ByteBuffer m_buffer;
    std::size_t m_next = 0;    // the first byte of m_buffer not yet given
    std::size_t m_filled = 0;  // the bytes of m_buffer read
    std::uint64_t m_total = 0; // the bytes of the file read so far
    bool m_atStart = true;     // the byte order mark is still to be looked for
    bool m_ended = false;      // nothing more comes from the file
    bool m_afterCr = false;    // a CR ended the last stretch: a LF next is its end
    std::string m_carried;     // the start of a line that runs on past the buffer
    std::string m_converted;   // the line given, where it had to be converted
    std::optional<FileError> m_failure;
};
