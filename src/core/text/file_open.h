#pragma once

#include "big_blocks.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Opening the files the debugger reads (module sources, listings, HEX
// files, the loader) without being stopped by one that is not an ordinary
// file, and reading an opened one whole.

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

// The read call of `calls`: its own, else the system's read(2).
FileCalls::ReadCall readCallOf(const FileCalls& calls);

// One read call, made again while a signal interrupts it.
ssize_t readRetried(FileCalls::ReadCall read, int fd, char* into, std::size_t size);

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
