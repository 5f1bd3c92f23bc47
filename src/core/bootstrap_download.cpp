/*
 * Works out which files a bootstrap download needs from the module's path, reads them whole within
 * a size bound, and cuts their bytes into pieces for sending. The path functions come first, then
 * readWholeFile, whose bytes feed loaderBlocks and endsWithLoaderStart for the loader, or
 * imageLines and firstLineLongerThan for the image. Blocks and lines are views into the caller's
 * buffer, which must therefore outlive them. No state is kept between calls.
 */
#include "bootstrap_download.h"

#include <unistd.h>

#include <algorithm>

namespace {

constexpr std::string_view kLoaderName = "stage2.bin";

} // namespace

DownloadFiles downloadFilesOf(std::string_view modulePath)
{
    DownloadFiles files;
    const std::size_t slash = modulePath.rfind('/');
    // "a/b/mod" gives the directory "a/b/", the loader "a/b/stage2.bin" and the image
    // "a/b/mod.hex"; without a slash both names stay relative to the working directory.
    if (slash != std::string_view::npos)
        files.directory = std::string(modulePath.substr(0, slash + 1));
    files.loaderFile = files.directory + std::string(kLoaderName);
    files.imageFile = std::string(modulePath) + ".hex";
    return files;
}

std::vector<std::span<const std::uint8_t>> loaderBlocks(std::span<const std::uint8_t> file)
{
    std::vector<std::span<const std::uint8_t>> blocks;
    std::size_t offset = 0;
    // The test comes last so that an empty file still yields its one block. 200 bytes give blocks
    // of 80, 80 and 40; 160 bytes give two, with no empty one after them.
    do {
        const std::size_t size = std::min(kTransmitCapacity, file.size() - offset);
        blocks.push_back(file.subspan(offset, size));
        offset += size;
    } while (offset < file.size());
    return blocks;
}

bool endsWithLoaderStart(std::span<const std::uint8_t> file)
{
    // The size test must come first: with fewer than two bytes the indexes would wrap below zero.
    return file.size() >= 2 && file[file.size() - 2] == 0xB7 && file[file.size() - 1] == 0xB7;
}

std::vector<std::string_view> imageLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        // CR LF is stepped over as one line end, or it would add an empty line: "a\r\n\nb" gives
        // "a", "" and "b".
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::optional<std::size_t> firstLineLongerThan(const std::vector<std::string_view>& lines,
                                               std::size_t limit)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > limit)
            return i + 1;
    return std::nullopt;
}

const FileSizeLimit& downloadFileLimit(std::string_view path)
{
    // Without a '/', rfind gives npos and npos + 1 is 0: the whole path.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    return name == kLoaderName ? kLoaderFileLimit : kImageFileLimit;
}

FileContent readWholeFile(const std::string& path, const FileSizeLimit& limit,
                          const FileCalls& calls)
{
    FileContent content;
    const OpenedFile opened = openRegularFile(path, limit, calls);
    if (opened.failure) {
        content.failure = opened.failure;
        return content;
    }
    // From here the descriptor is this function's to close, which it does before looking at the
    // result, so a failed read does not leak it.
    FileBytes read =
        readOpenedFile(opened.fd, opened.size, path, limit, readCallOf(calls));
    ::close(opened.fd);
    if (read.failure)
        content.failure = std::move(read.failure);
    else
        content.bytes.assign(read.bytes.begin(), read.bytes.end());
    return content;
}

FileContent readWholeFile(const std::string& path)
{
    return readWholeFile(path, downloadFileLimit(path));
}
