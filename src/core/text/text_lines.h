#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Blocks of memory for big buffers (a module's text, its line index), in
// 2 MB pages where the system gives them for the asking (transparent huge
// pages in "madvise" mode). Each new 4 KB page costs a fault, and under some
// virtual machines a fault costs more than reading a page of the file: a
// 3 MB text takes 750 faults in small pages and two in large ones. The
// block is a mapping of its own, `bytes` rounded up to the next 2 MB; it
// falls back to ordinary pages where large ones are not to be had.
inline constexpr std::size_t kBigBlockBytes = std::size_t{1} << 20;
void* allocateBigBlock(std::size_t bytes);
void freeBigBlock(void* block, std::size_t bytes);
// Gives the pages of a big block of `capacity` bytes after its first `used`
// bytes back to the system (splitting the last large page): they read as
// zeros when touched again. For a buffer that is full for good.
void releaseBigBlockTail(void* block, std::size_t used, std::size_t capacity);
// Blocks of a size between: a mapping of their own, `bytes` rounded up to
// the next 4 KB, whose pages are all made at once when it is mapped, which
// costs about half of what making them one fault at a time does. For
// arrays that are written whole right after they are made.
inline constexpr std::size_t kPopulatedBlockBytes = std::size_t{128} << 10;
void* allocatePopulatedBlock(std::size_t bytes);
void freePopulatedBlock(void* block, std::size_t bytes);
// The bytes of all big and populated blocks now allocated, as mapped.
std::size_t bigBlockBytesInUse();

// Allocates like std::allocator, but arrays of `Threshold` bytes or more
// come from `Allocate` and go back to `Free`.
template <typename T, std::size_t Threshold, void* (*Allocate)(std::size_t),
          void (*Free)(void*, std::size_t)>
struct BlockAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = BlockAllocator<U, Threshold, Allocate, Free>;
    };
    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U, Threshold, Allocate, Free>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count >= Threshold / sizeof(T))
            return static_cast<T*>(Allocate(count * sizeof(T)));
        return std::allocator<T>::allocate(count);
    }
    void deallocate(T* at, std::size_t count) noexcept
    {
        if (count >= Threshold / sizeof(T))
            Free(at, count * sizeof(T));
        else
            std::allocator<T>::deallocate(at, count);
    }
};

// Arrays of kPopulatedBlockBytes or more are populated blocks.
template <typename T>
using PopulatedAllocator =
    BlockAllocator<T, kPopulatedBlockBytes, allocatePopulatedBlock, freePopulatedBlock>;

// Arrays of kBigBlockBytes or more are big blocks, and the elements that a
// resize adds are left uninitialized (default-initialized): a buffer that a
// read is about to fill is not zeroed first.
template <typename T>
struct UninitializedAllocator : BlockAllocator<T, kBigBlockBytes, allocateBigBlock, freeBigBlock>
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

// Reads a file line by line, by the rules of TextLines::split.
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
