#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the text files of the tool chain (module sources, listings) line by
// line, as UTF-8 whatever the file holds.

// A file that could not be opened or read: its path, and either the
// system's error number or, where the debugger itself refuses the file, its
// own reason.
struct FileError
{
    std::string path;
    // errno of the call that failed; 0 when `why` gives the reason.
    int error = 0;
    // The debugger's reason for refusing the file (e.g. that it is a named
    // pipe, or larger than any file of its kind), a sentence that fits after
    // "Cannot read <path>: ".
    std::string why{};

    // `why`, else the system's text for `error`, e.g. "Permission denied".
    std::string reason() const;
    // "Cannot read <path>: <reason>".
    std::string message() const;
};

// How large a file of one kind may be: a bound far beyond any real file of
// the kind, so that a wrong file is refused before it is read whole.
struct FileSizeLimit
{
    std::uint64_t maxBytes = 0;
    // What no file larger than maxBytes can be, to follow "larger than" in
    // the message, e.g. "any module source or listing".
    std::string_view kind;
};

// Module sources and listings: a 100,000-line module is some 4 MB, its
// listing a few times that; 64 MB is far beyond any module of a 16-bit chip.
inline constexpr FileSizeLimit kTextFileLimit{64u << 20, "any module source or listing"};

// The system calls used to read a file, replaceable so tests can make them
// fail or be interrupted. Same contracts as open(2) and read(2); a null
// member is the system's own call.
struct FileCalls
{
    using OpenCall = int (*)(const char* path, int flags);
    using ReadCall = ssize_t (*)(int fd, void* buffer, std::size_t size);
    OpenCall open = nullptr;
    ReadCall read = nullptr;
};

// A file opened for reading, or why not.
struct OpenedFile
{
    int fd = -1;
    std::uint64_t size = 0;
    std::optional<FileError> failure;
};

// Opens `path` for reading when it is an ordinary (regular) file of at most
// `limit.maxBytes`, following symbolic links. Never blocks: a named pipe, a
// device or a socket is refused by its kind without being opened (a device
// such as a serial port could react to the open), and one put in place of
// the file between the check and the open is refused after a non-blocking
// open. A directory fails with EISDIR, as reading it would.
OpenedFile openRegularFile(const std::string& path, const FileSizeLimit& limit,
                           const FileCalls& calls = {});

// The failure for a file of `path` that holds more than `limit` allows:
// `size` when known beforehand, nothing when the file grew past the limit
// while it was read.
FileError tooLargeError(const std::string& path, const FileSizeLimit& limit,
                        std::optional<std::uint64_t> size);

// "4096 bytes", "12 KB", "65 MB": a file size for a message, rounded up.
std::string sizeText(std::uint64_t bytes);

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
// the start of the file is dropped. NUL bytes stay in the line; a line may
// be as long as the file.
//
// The file is opened by the constructor (openRegularFile: only an ordinary
// file of at most `limit` bytes) and closed by the destructor. An open or
// read that fails ends the lines, as does a file that grows past `limit`
// while it is read; `failure()` then tells why.
class TextLineReader
{
public:
    explicit TextLineReader(std::string path, FileCalls calls = {},
                            FileSizeLimit limit = kTextFileLimit);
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
    FileCalls::ReadCall m_read;
    FileSizeLimit m_limit;
    int m_fd = -1;
    std::uint64_t m_bytesRead = 0;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_atStart = true;
    bool m_eof = false;
    // The previous line ended with CR: a LF right after it belongs to it.
    bool m_skipLf = false;
    std::optional<FileError> m_failure;
};
