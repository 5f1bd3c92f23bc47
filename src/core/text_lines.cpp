#include "text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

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

bool isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte, which
        // rules out overlong forms, surrogates and code points past U+10FFFF.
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
            return false;
        }
        if (size - i < length)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        i += length;
    }
    return true;
}

std::string utf8OrLatin1(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    std::string converted;
    converted.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted.push_back(c);
        } else {
            converted.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            converted.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return converted;
}

TextLineReader::TextLineReader(std::string path, FileCalls calls, FileSizeLimit limit)
    : m_path(std::move(path)), m_read(calls.read ? calls.read : &::read), m_limit(limit)
{
    OpenedFile opened = openRegularFile(m_path, m_limit, calls);
    m_fd = opened.fd;
    m_failure = std::move(opened.failure);
}

TextLineReader::~TextLineReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TextLineReader::fill()
{
    if (m_fd < 0 || m_eof || m_failure)
        return false;
    if (m_buffer.size() < kChunkSize)
        m_buffer.resize(kChunkSize);
    ssize_t count = 0;
    do {
        count = m_read(m_fd, m_buffer.data(), m_buffer.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        m_failure = FileError{m_path, errno};
        return false;
    }
    // The size was checked on open, but a file may grow while it is read
    // (or be one whose size says nothing, as under /proc): the bound holds
    // for what is read, too.
    m_bytesRead += static_cast<std::uint64_t>(count);
    if (m_bytesRead > m_limit.maxBytes) {
        m_failure = tooLargeError(m_path, m_limit, std::nullopt);
        return false;
    }
    m_pos = 0;
    m_end = static_cast<std::size_t>(count);
    if (count == 0)
        m_eof = true;
    return count > 0;
}

bool TextLineReader::readLine(std::string& line)
{
    line.clear();
    for (;;) {
        if (m_pos == m_end && !fill()) {
            if (m_failure)
                return false;
            break; // end of file: the last line needs no line end
        }
        if (m_atStart) {
            // A byte order mark may only be dropped once all three bytes are
            // here; a first chunk shorter than that is taken as it is.
            m_atStart = false;
            if (m_end - m_pos >= 3 && m_buffer[m_pos] == '\xEF' && m_buffer[m_pos + 1] == '\xBB' &&
                m_buffer[m_pos + 2] == '\xBF')
                m_pos += 3;
            if (m_pos == m_end)
                continue;
        }
        if (m_skipLf) {
            m_skipLf = false;
            if (m_buffer[m_pos] == '\n') {
                ++m_pos;
                continue;
            }
        }
        const char* begin = m_buffer.data() + m_pos;
        const char* end = m_buffer.data() + m_end;
        const char* stop = begin;
        while (stop != end && *stop != '\n' && *stop != '\r')
            ++stop;
        line.append(begin, stop);
        if (stop == end) {
            m_pos = m_end;
            continue;
        }
        m_skipLf = *stop == '\r';
        m_pos = static_cast<std::size_t>(stop - m_buffer.data()) + 1;
        if (!isValidUtf8(line))
            line = utf8OrLatin1(line);
        return true;
    }
    // A last line without a line end; nothing after the last line end is
    // no line.
    if (line.empty())
        return false;
    if (!isValidUtf8(line))
        line = utf8OrLatin1(line);
    return true;
}
