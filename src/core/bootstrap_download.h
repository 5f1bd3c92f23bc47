#pragma once

#include "text_lines.h"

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

// A whole file read into memory, or why it could not be read.
struct FileContent
{
    std::vector<std::uint8_t> bytes;
    std::optional<FileError> failure;
};

FileContent readWholeFile(const std::string& path);
