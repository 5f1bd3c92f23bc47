#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the text files of the tool chain (module sources, listings) line by
// line, as UTF-8 whatever the file holds.

// A file that could not be opened or read: its path and the system's error
// number.
struct FileError
{
    std::string path;
    int error = 0;

    // The system's reason for `error`, e.g. "Permission denied".
    std::string reason() const;
    // "Cannot read <path>: <reason>".
    std::string message() const;
};

// True when something of that name exists (a file, a directory, ...).
bool fileExists(const std::string& path);

// `text` as UTF-8: unchanged when it is valid UTF-8, otherwise every byte
// taken as a Latin-1 character.
std::string utf8OrLatin1(std::string_view text);
bool isValidUtf8(std::string_view text);

// Reads a file line by line. A line ends at LF, CR LF or a lone CR; the end
// is not part of the line. The last line needs no end; an empty file has no
// lines. Each line is checked on its own: valid UTF-8 stays as it is, any
// other line is taken as Latin-1 and converted. A UTF-8 byte order mark at
// the start of the file is dropped. NUL bytes stay in the line; lines may be
// of any length.
//
// The file is opened by the constructor and closed by the destructor. An
// open or read that fails ends the lines; `failure()` then tells why.
class TextLineReader
{
public:
    // The read call, replaceable so tests can make reads fail or be
    // interrupted. Same contract as read(2).
    using ReadCall = ssize_t (*)(int fd, void* buffer, std::size_t size);

    explicit TextLineReader(std::string path, ReadCall readCall = nullptr);
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // The next line into `line`; false at the end of the file or after a
    // failure (the partial line read before a failure is not given).
    bool readLine(std::string& line);

    // Set once opening or reading failed.
    const std::optional<FileError>& failure() const { return m_failure; }

private:
    // Refills the buffer; false at end of file or on failure.
    bool fill();

    std::string m_path;
    ReadCall m_read;
    int m_fd = -1;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_atStart = true;
    bool m_eof = false;
    // The previous line ended with CR: a LF right after it belongs to it.
    bool m_skipLf = false;
    std::optional<FileError> m_failure;
};
