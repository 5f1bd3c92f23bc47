#include "text_lines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

namespace {

int openFile(const char* path, int flags)
{
    return ::open(path, flags);
}

// "Is a named pipe (FIFO), not an ordinary file", naming what a symbolic
// link leads to, since a link to /dev/zero looks like any other file in a
// file dialog.
std::string notOrdinaryReason(const std::string& path, mode_t mode)
{
    std::string kind;
    if (S_ISFIFO(mode))
        kind = "a named pipe (FIFO)";
    else if (S_ISCHR(mode))
        kind = "a character device";
    else if (S_ISBLK(mode))
        kind = "a block device";
    else if (S_ISSOCK(mode))
        kind = "a socket";
    else
        kind = "a special file";
    struct stat link
    {
    };
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            kind += " (";
            kind += target;
            kind += ")";
            std::free(target);
        }
    }
    return "Is " + kind + ", not an ordinary file";
}

// The failure for a file of this kind and size, if it is one; directories
// fail with EISDIR as a read of them would.
std::optional<FileError> refusal(const std::string& path, const struct stat& info,
                                 const FileSizeLimit& limit)
{
    if (S_ISDIR(info.st_mode))
        return FileError{path, EISDIR};
    if (!S_ISREG(info.st_mode))
        return FileError{path, 0, notOrdinaryReason(path, info.st_mode)};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > limit.maxBytes)
        return tooLargeError(path, limit, size);
    return std::nullopt;
}

} // namespace

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
std::atomic<std::size_t> g_bigBlockBytes{0};
// The bytes given back at the end of each big block that gave some back.
std::mutex g_releasedMutex;
std::map<void*, std::size_t> g_released;

constexpr std::size_t kPage = 4096;

// `bytes` rounded up to a whole number of `unit` (a power of two).
std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) & ~(unit - 1);
}

std::size_t bigBlockLength(std::size_t bytes)
{
    return roundedUp(bytes, kLargePage);
}

} // namespace

void* allocateBigBlock(std::size_t bytes)
{
    const std::size_t length = bigBlockLength(bytes);
    // Mapped a large page longer, to cut an aligned block out of it: only an
    // aligned 2 MB stretch can be one large page.
    void* const mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundedUp(start, kLargePage);
    if (aligned != start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t after = kLargePage - (aligned - start); after != 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), after);
    // Only advice: without large pages the block works the same.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    g_bigBlockBytes += length;
    return reinterpret_cast<void*>(aligned);
}

void freeBigBlock(void* block, std::size_t bytes)
{
    const std::size_t length = bigBlockLength(bytes);
    ::munmap(block, length);
    std::size_t released = 0;
    {
        const std::lock_guard lock(g_releasedMutex);
        if (const auto found = g_released.find(block); found != g_released.end()) {
            released = found->second;
            g_released.erase(found);
        }
    }
    g_bigBlockBytes -= length - released;
}

void releaseBigBlockTail(void* block, std::size_t used, std::size_t capacity)
{
    const std::size_t length = bigBlockLength(capacity);
    const std::size_t kept = roundedUp(used, kPage);
    if (kept >= length)
        return;
    const std::lock_guard lock(g_releasedMutex);
    std::size_t& released = g_released[block];
    if (::madvise(static_cast<char*>(block) + kept, length - kept, MADV_DONTNEED) != 0 ||
        length - kept <= released)
        return;
    g_bigBlockBytes -= length - kept - released;
    released = length - kept;
}

namespace {

std::size_t populatedBlockLength(std::size_t bytes)
{
    return roundedUp(bytes, kPage);
}

} // namespace

void* allocatePopulatedBlock(std::size_t bytes)
{
    const std::size_t length = populatedBlockLength(bytes);
    void* const block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    g_bigBlockBytes += length;
    return block;
}

void freePopulatedBlock(void* block, std::size_t bytes)
{
    const std::size_t length = populatedBlockLength(bytes);
    ::munmap(block, length);
    g_bigBlockBytes -= length;
}

std::size_t bigBlockBytesInUse()
{
    return g_bigBlockBytes;
}

std::string FileError::reason() const
{
    if (!why.empty())
        return why;
    return std::generic_category().message(error);
}

std::string FileError::message() const
{
    return "Cannot read " + path + ": " + reason();
}

std::string sizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t kKilo = 1024;
    constexpr std::uint64_t kMega = kKilo * kKilo;
    if (bytes < 10 * kKilo)
        return std::to_string(bytes) + " bytes";
    if (bytes < 10 * kMega)
        return std::to_string((bytes + kKilo - 1) / kKilo) + " KB";
    return std::to_string((bytes + kMega - 1) / kMega) + " MB";
}

FileError tooLargeError(const std::string& path, const FileSizeLimit& limit,
                        std::optional<std::uint64_t> size)
{
    const std::string kind(limit.kind);
    if (size)
        return FileError{path, 0,
                         "Is " + sizeText(*size) + ", larger than " + kind + " (at most " +
                             sizeText(limit.maxBytes) + ")"};
    return FileError{path, 0,
                     "Grew past " + sizeText(limit.maxBytes) + " while being read, larger than " +
                         kind};
}

OpenedFile openRegularFile(const std::string& path, const FileSizeLimit& limit,
                           const FileCalls& calls)
{
    OpenedFile opened;
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        opened.failure = FileError{path, errno};
        return opened;
    }
    if ((opened.failure = refusal(path, info, limit)))
        return opened;

    // O_NONBLOCK keeps a named pipe put here since the check from blocking
    // the open; on an ordinary file it changes nothing. O_NOCTTY keeps a
    // terminal from becoming the program's controlling terminal.
    const FileCalls::OpenCall openCall = calls.open ? calls.open : &openFile;
    int fd = -1;
    do {
        fd = openCall(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        opened.failure = FileError{path, errno};
        return opened;
    }
    if (::fstat(fd, &info) != 0)
        opened.failure = FileError{path, errno};
    else
        opened.failure = refusal(path, info, limit);
    if (opened.failure) {
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

bool fileExists(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

namespace {

// The length of the UTF-8 sequence that starts at `bytes[0]`, a byte of at
// least 0x80, with `available` bytes from there on; 0 when the bytes there
// are no valid sequence (overlong forms, surrogates and code points past
// U+10FFFF are not).
std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t available)
{
    const unsigned char lead = bytes[0];
    // Sequence length and the allowed range of the second byte.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (bytes[k] < 0x80 || bytes[k] > 0xBF)
            return 0;
    return length;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

std::uint64_t loadWord(const unsigned char* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The index of the first byte of `word` (as loaded from memory) whose high
// bit is set in `flags`; flags must not be 0.
unsigned firstFlaggedByte(std::uint64_t flags)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(flags)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(flags)) / 8;
}

// High bit set in each byte of `word` that equals `c`. A byte above one
// that matches may be flagged too (the borrow runs on), never one below:
// the first flagged byte is always a match.
std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char c)
{
    const std::uint64_t zeroWhereEqual = word ^ (kEveryByte * c);
    return (zeroWhereEqual - kEveryByte) & ~zeroWhereEqual & kHighBits;
}

bool isLineEndOrNotAscii(unsigned char byte)
{
    return byte == '\n' || byte == '\r' || byte >= 0x80;
}

// The first byte from `at` on that ends a line (LF or CR) or is not ASCII,
// or `end`: the plain ASCII text between line ends, the bulk of any source,
// is passed over sixteen bytes at a time where the processor compares that
// many at once, else eight.
const unsigned char* nextLineEndOrNotAscii(const unsigned char* at, const unsigned char* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
        // One bit per byte, its high bit: set for a line end (all ones) and
        // for a byte that is not ASCII.
        const auto flags = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, bytes)));
        if (flags != 0)
            return at + std::countr_zero(flags);
        at += 16;
    }
#endif
    while (end - at >= 8) {
        const std::uint64_t word = loadWord(at);
        const std::uint64_t flags =
            (word & kHighBits) | bytesEqualTo(word, '\n') | bytesEqualTo(word, '\r');
        if (flags != 0)
            return at + firstFlaggedByte(flags);
        at += 8;
    }
    while (at != end && !isLineEndOrNotAscii(*at))
        ++at;
    return at;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Plain ASCII, the bulk of any source, eight bytes at a time.
        while (size - i >= 8 && (loadWord(bytes + i) & kHighBits) == 0)
            i += 8;
        if (i == size)
            break;
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

namespace {

// Each byte of a Latin-1 text as its UTF-8 character.
void appendLatin1AsUtf8(std::string& out, std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
}

} // namespace

std::string utf8OrLatin1(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    std::string converted;
    converted.reserve(text.size() * 2);
    appendLatin1AsUtf8(converted, text);
    return converted;
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where a line ends and how it is encoded.
struct LineExtent
{
    // Its first line end (LF or CR), or the end of the text.
    const unsigned char* end;
    bool validUtf8;
};

// The line that starts at `at`. Its line end is found and its bytes checked
// for UTF-8 in the same pass: a line is read from memory once.
LineExtent lineFrom(const unsigned char* at, const unsigned char* end)
{
    bool valid = true;
    for (;;) {
        at = nextLineEndOrNotAscii(at, end);
        if (at == end || *at < 0x80)
            return {at, valid};
        const std::size_t length = utf8SequenceLength(at, static_cast<std::size_t>(end - at));
        if (length == 0) {
            valid = false;
            ++at;
        } else {
            at += length;
        }
    }
}

// Past the line end that starts at `stop` (a CR, LF or `end`).
const unsigned char* pastLineEnd(const unsigned char* stop, const unsigned char* end)
{
    if (stop == end)
        return end;
    return stop + ((*stop == '\r' && stop + 1 != end && stop[1] == '\n') ? 2 : 1);
}

const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string_view textBetween(const unsigned char* begin, const unsigned char* end)
{
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

std::size_t byteOrderMarkLength(std::string_view bytes)
{
    return bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

} // namespace

namespace {

constexpr std::size_t kStartSize = sizeof(std::uint32_t);

std::size_t alignedForStarts(std::size_t offset)
{
    return (offset + kStartSize - 1) & ~(kStartSize - 1);
}

} // namespace

bool TextLines::splitValidUtf8(ByteBuffer& bytes, std::size_t first)
{
    std::size_t textSize = bytes.size();
    // Room for the line end a last line may get, then the starts: in the
    // room the buffer has (a big block read from a file mostly has enough),
    // grown when that runs out.
    const std::size_t startsAt = alignedForStarts(textSize + 1);
    std::size_t room = bytes.capacity() > startsAt ? (bytes.capacity() - startsAt) / kStartSize : 0;
    bytes.resize(startsAt + room * kStartSize);
    std::size_t count = 0;
    const auto addStart = [&](std::size_t at) {
        if (count == room) {
            room = std::max<std::size_t>(room * 2, 1024);
            bytes.resize(startsAt + room * kStartSize);
        }
        const auto value = static_cast<std::uint32_t>(at);
        std::memcpy(bytes.data() + startsAt + count++ * kStartSize, &value, kStartSize);
    };

    addStart(first);
    for (std::size_t next = first; next != textSize;) {
        // The buffer may have moved since the last line.
        const unsigned char* const begin = bytesOf({bytes.data(), textSize});
        const unsigned char* const end = begin + textSize;
        const LineExtent line = lineFrom(begin + next, end);
        if (!line.validUtf8) {
            bytes.resize(textSize);
            return false;
        }
        if (line.end == end) {
            // A last line without an end gets one, past the bytes read.
            bytes[textSize++] = '\n';
            addStart(textSize);
            break;
        }
        next = static_cast<std::size_t>(pastLineEnd(line.end, end) - begin);
        addStart(next);
    }
    bytes.resize(startsAt + count * kStartSize);
    if (bytes.capacity() >= kBigBlockBytes)
        releaseBigBlockTail(bytes.data(), bytes.size(), bytes.capacity());
    m_startsAt = startsAt;
    m_lineCount = count - 1;
    return true;
}

void TextLines::appendStarts(const std::vector<std::uint32_t>& starts)
{
    m_startsAt = alignedForStarts(m_text.size());
    m_text.resize(m_startsAt + starts.size() * kStartSize);
    std::memcpy(m_text.data() + m_startsAt, starts.data(), starts.size() * kStartSize);
    m_lineCount = starts.size() - 1;
}

void TextLines::splitConverting(std::string_view text)
{
    m_text.reserve(text.size() + text.size() / 8);
    std::vector<std::uint32_t> starts{0};
    const unsigned char* const end = bytesOf(text) + text.size();
    for (const unsigned char* at = bytesOf(text); at != end;) {
        const LineExtent line = lineFrom(at, end);
        const std::string_view bytes = textBetween(at, line.end);
        if (line.validUtf8) {
            m_text.insert(m_text.end(), bytes.begin(), bytes.end());
        } else {
            const std::string converted = utf8OrLatin1(bytes);
            m_text.insert(m_text.end(), converted.begin(), converted.end());
        }
        m_text.push_back('\n');
        starts.push_back(static_cast<std::uint32_t>(m_text.size()));
        at = pastLineEnd(line.end, end);
    }
    appendStarts(starts);
}

TextLines TextLines::split(std::string_view bytes)
{
    ByteBuffer copy;
    copy.assign(bytes.begin(), bytes.end());
    return split(std::move(copy));
}

TextLines TextLines::split(ByteBuffer bytes)
{
    TextLines lines;
    const std::size_t first = byteOrderMarkLength({bytes.data(), bytes.size()});
    // Valid UTF-8 as a whole is valid in every line (a line end is never
    // inside a character): the text is then kept as it is. Else each line is
    // copied or converted into a new buffer.
    if (lines.splitValidUtf8(bytes, first)) {
        lines.m_text = std::move(bytes);
    } else {
        const std::string_view text(bytes.data(), bytes.size());
        lines.splitConverting(text.substr(first));
    }
    return lines;
}

namespace {

// One read call, made again while a signal interrupts it.
ssize_t readRetried(FileCalls::ReadCall read, int fd, char* into, std::size_t size)
{
    ssize_t got = 0;
    do
        got = read(fd, into, size);
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

FileBytes readOpenedFile(int fd, std::uint64_t size, const std::string& path,
                         const FileSizeLimit& limit, FileCalls::ReadCall read)
{
    FileBytes file;
    // One byte more than the size says, so the end is found by the first
    // read that gives nothing, without growing the buffer.
    std::size_t capacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, limit.maxBytes)) + 1;
    // A buffer of a big block is mapped in whole large pages: what the
    // pages hold beyond the file is room for its line starts.
    if (capacity >= kBigBlockBytes)
        file.bytes.reserve(bigBlockLength(capacity));
    file.bytes.resize(capacity);
    std::size_t have = 0;
    for (;;) {
        if (have == capacity) {
            // The file grew, or its size says nothing (as under /proc).
            if (have > limit.maxBytes) {
                file.failure = tooLargeError(path, limit, std::nullopt);
                break;
            }
            capacity = static_cast<std::size_t>(
                std::min<std::uint64_t>(std::uint64_t{capacity} * 2, limit.maxBytes + 1));
            file.bytes.resize(capacity);
        }
        const ssize_t got = readRetried(read, fd, file.bytes.data() + have, capacity - have);
        if (got < 0) {
            file.failure = FileError{path, errno};
            break;
        }
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    file.bytes.resize(std::min<std::size_t>(have, limit.maxBytes));
    return file;
}

namespace {

// The lines of a whole read; after a failure, only those whose line end was
// read, and the failure is moved to `failure`.
TextLines linesRead(FileBytes read, std::optional<FileError>& failure)
{
    if (read.failure) {
        const auto lastEnd = std::find_if(read.bytes.rbegin(), read.bytes.rend(),
                                          [](char c) { return c == '\r' || c == '\n'; });
        read.bytes.erase(lastEnd.base(), read.bytes.end());
        failure = std::move(read.failure);
    }
    return TextLines::split(std::move(read.bytes));
}

} // namespace

TextFile readTextFile(const std::string& path, const FileCalls& calls, const FileSizeLimit& limit)
{
    TextFile file;
    const OpenedFile opened = openRegularFile(path, limit, calls);
    if (opened.failure) {
        file.failure = opened.failure;
        return file;
    }
    file.opened = true;
    FileBytes read =
        readOpenedFile(opened.fd, opened.size, path, limit, calls.read ? calls.read : &::read);
    ::close(opened.fd);
    file.lines = linesRead(std::move(read), file.failure);
    return file;
}

TextLineReader::TextLineReader(std::string path, FileCalls calls, FileSizeLimit limit)
    : m_path(std::move(path)), m_read(calls.read ? calls.read : &::read), m_limit(limit)
{
    OpenedFile opened = openRegularFile(m_path, m_limit, calls);
    m_fd = opened.fd;
    m_size = opened.size;
    m_failure = std::move(opened.failure);
}

TextLineReader::~TextLineReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// The most read at a time: a file of up to this size (and one byte, to see
// its end) is read in one call, a larger one a large page at a time.
constexpr std::size_t kMostReadAtOnce = std::size_t{2} << 20;

} // namespace

bool TextLineReader::readMore()
{
    if (m_ended)
        return false;
    if (m_buffer.empty())
        m_buffer.resize(
            static_cast<std::size_t>(std::clamp<std::uint64_t>(m_size + 1, 4096, kMostReadAtOnce)));
    if (m_next == m_filled)
        m_next = m_filled = 0;
    const ssize_t got =
        readRetried(m_read, m_fd, m_buffer.data() + m_filled, m_buffer.size() - m_filled);
    if (got < 0) {
        m_failure = FileError{m_path, errno};
        m_ended = true;
        return false;
    }
    if (got == 0) {
        m_ended = true;
        return false;
    }
    auto bytes = static_cast<std::uint64_t>(got);
    if (bytes > m_limit.maxBytes - m_total) {
        // The file grew past its bound: its bytes up to the bound count.
        bytes = m_limit.maxBytes - m_total;
        m_failure = tooLargeError(m_path, m_limit, std::nullopt);
        m_ended = true;
    }
    m_total += bytes;
    m_filled += static_cast<std::size_t>(bytes);
    return bytes != 0;
}

std::string_view TextLineReader::given(std::string_view bytes, bool validUtf8)
{
    if (validUtf8)
        return bytes;
    m_converted.clear();
    appendLatin1AsUtf8(m_converted, bytes);
    return m_converted;
}

bool TextLineReader::nextLine(std::string_view& line)
{
    line = {};
    if (m_fd < 0)
        return false;
    // The line given last, if it ran on past the buffer.
    m_carried.clear();
    if (m_atStart) {
        while (m_filled - m_next < kByteOrderMark.size() && readMore()) {
        }
        m_next += byteOrderMarkLength({m_buffer.data() + m_next, m_filled - m_next});
        m_atStart = false;
    }
    for (;;) {
        if (m_next == m_filled && !readMore()) {
            // Nothing after the last line end is no line; after a failure
            // the part line read is dropped.
            if (m_failure || m_carried.empty()) {
                m_carried.clear();
                return false;
            }
            line = given(m_carried, isValidUtf8(m_carried));
            return true;
        }
        const unsigned char* const base = bytesOf({m_buffer.data(), m_filled});
        if (m_afterCr) {
            m_afterCr = false;
            if (base[m_next] == '\n') {
                ++m_next;
                continue;
            }
        }
        const unsigned char* const begin = base + m_next;
        const unsigned char* const end = base + m_filled;
        const LineExtent extent = lineFrom(begin, end);
        if (extent.end == end) {
            m_carried.append(textBetween(begin, end));
            m_next = m_filled;
            continue;
        }
        std::string_view bytes = textBetween(begin, extent.end);
        bool valid = extent.validUtf8;
        if (!m_carried.empty()) {
            // A character may have been cut where the line ran past the
            // buffer: the line is checked whole.
            m_carried.append(bytes);
            bytes = m_carried;
            valid = isValidUtf8(bytes);
        }
        if (*extent.end == '\r' && extent.end + 1 == end)
            m_afterCr = true;
        m_next = static_cast<std::size_t>(pastLineEnd(extent.end, end) - base);
        line = given(bytes, valid);
        return true;
    }
}

bool TextLineReader::readLine(std::string& line)
{
    std::string_view next;
    const bool got = nextLine(next);
    line.assign(next);
    return got;
}

void TextLineReader::skipToEnd()
{
    if (m_fd < 0)
        return;
    m_carried.clear();
    do
        m_next = m_filled;
    while (readMore());
}
