#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Allocates like std::allocator, but leaves the elements that a resize adds
// uninitialized (default-initialized): a buffer that a read is about to fill
// is not zeroed first.
template <typename T> struct UninitializedAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The bytes of a file as read.
using ByteBuffer = std::vector<char, UninitializedAllocator<char>>;

// A text file's lines, kept in one buffer: the text as it was read (or, when
// some line had to be converted, with each line followed by one '\n'), and
// the start of every line in it. Lines are numbered from 0.
class TextLines
{
public:
    TextLines() = default;

    std::size_t size() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }
    bool empty() const { return size() == 0; }
    // Line `index` (below size()) without its line end.
    std::string_view line(std::size_t index) const
    {
        const std::uint32_t begin = m_starts[index];
        std::uint32_t end = m_starts[index + 1] - 1; // every line has an end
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
    // When no line needs converting, `bytes` itself is kept.
    static TextLines split(ByteBuffer bytes);
    // The same on a copy of `bytes`.
    static TextLines split(std::string_view bytes);

private:
    // Splits `bytes` from `first` on when all of it is valid UTF-8, keeping
    // it as the text (a last line without an end gets one); false, with
    // `bytes` untouched, when some sequence is not UTF-8.
    bool splitValidUtf8(ByteBuffer& bytes, std::size_t first);
    // Splits `text`, copying each line, converted from Latin-1 unless it is
    // valid UTF-8, and followed by one '\n'.
    void splitConverting(std::string_view text);

    ByteBuffer m_text;
    // size() + 1 entries: line i and its line end are m_text[m_starts[i],
    // m_starts[i + 1]). 32 bits hold the starts of any text of at most 2 GB.
    std::vector<std::uint32_t> m_starts;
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

// Reads a file line by line, by the rules of TextLines::split.
//
// The file is opened by the constructor (openRegularFile: only an ordinary
// file of at most `limit` bytes) and read whole by the first readLine. An
// open or read that fails ends the lines, as does a file that grows past
// `limit` while it is read; `failure()` then tells why.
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
    std::string m_path;
    FileCalls::ReadCall m_read;
    FileSizeLimit m_limit;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_readDone = false;
    TextLines m_lines;
    std::size_t m_next = 0;
    std::optional<FileError> m_failure;
};

// Reads the rest of an opened file (`fd`, `size` bytes by its status) whole,
// with EINTR retried, stopping at `limit.maxBytes`. The bytes read, and the
// failure if one ended the read: the read call's errno, or a file that grew
// past the limit (its bytes up to the limit are kept).
struct FileBytes
{
    ByteBuffer bytes;
    std::optional<FileError> failure;
};
FileBytes readOpenedFile(int fd, std::uint64_t size, const std::string& path,
                         const FileSizeLimit& limit, FileCalls::ReadCall read);
