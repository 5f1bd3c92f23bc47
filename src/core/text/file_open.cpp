#include "file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

FileCalls::ReadCall readCallOf(const FileCalls& calls)
{
    return calls.read ? calls.read : &::read;
}

ssize_t readRetried(FileCalls::ReadCall read, int fd, char* into, std::size_t size)
{
    ssize_t got = 0;
    do
        got = read(fd, into, size);
    while (got < 0 && errno == EINTR);
    return got;
}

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
