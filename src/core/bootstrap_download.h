#pragma once

#include "file_open.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The rules of a bootstrap download: which files belong to a module, how
// the second-stage loader is cut into blocks and the image into lines, and
// the checks made before anything is sent.

// Blocks and image lines go out through an 80-byte transmit buffer.
constexpr std::size_t kTransmitCapacity = 80;

struct DownloadFiles
{
    std::string directory;  // up to and including the last '/', or empty
    std::string loaderFile; // directory + "stage2.bin"
    std::string imageFile;  // module path + ".hex"
};

DownloadFiles downloadFilesOf(std::string_view modulePath);

// The loader file in blocks of up to 80 bytes, back to back; an empty file
// gives one empty block.
std::vector<std::span<const std::uint8_t>> loaderBlocks(std::span<const std::uint8_t> file);

// The second-stage loader starts only after two B7h bytes in a row: its
// file must end with them.
bool endsWithLoaderStart(std::span<const std::uint8_t> file);

// The image file's lines without their line ends (LF, CR LF or a lone CR
// each end one line). The last line counts also without a line end; no
// empty line follows a final line end.
std::vector<std::string_view> imageLines(std::string_view text);

// The number (from 1) of the first line longer than `limit`, if any.
std::optional<std::size_t> firstLineLongerThan(const std::vector<std::string_view>& lines,
                                               std::size_t limit);

// The second-stage loader is written into the C167's internal RAM from
// FA60h upward, and the internal RAM ends below the special function
// registers at FE00h: 928 bytes at most can be loaded there. 4 KB is that
// with room to spare, so no loader that could work is refused while an
// image or any other file chosen by mistake is.
inline constexpr FileSizeLimit kLoaderFileLimit{
    4096, "a second-stage loader, which must fit the internal RAM from FA60h"};

// The image, as Intel HEX text, of the whole 16 MB address space: in records
// of 16 data bytes (45 characters with CR LF) that is 45 MB, in records of 8
// bytes 58 MB. 64 MB covers every record size from 8 bytes up.
inline constexpr FileSizeLimit kImageFileLimit{
    64u << 20, "an Intel HEX image of the whole 16 MB address space"};

// The bound for a file of the download by its part: the loader's fixed name
// (see downloadFilesOf) takes kLoaderFileLimit, any other file the image's.
const FileSizeLimit& downloadFileLimit(std::string_view path);

// A whole file read into memory, or why it could not be read.
struct FileContent
{
    std::vector<std::uint8_t> bytes;
    std::optional<FileError> failure;
};

// Reads an ordinary file of at most `limit.maxBytes` whole
// (openRegularFile); a file that grows past the limit while it is read fails
// and gives no bytes.
FileContent readWholeFile(const std::string& path, const FileSizeLimit& limit,
                          const FileCalls& calls = {});
// The same with the bound of the download file it is (downloadFileLimit).
FileContent readWholeFile(const std::string& path);
