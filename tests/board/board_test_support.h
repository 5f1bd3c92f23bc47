#pragma once

#include "bytes_matcher.h"
#include "row_name.h"

#include "board_model.h"
#include "bootstrap_download.h"
#include "target_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline std::string sourcePath(const std::string& relative)
{
    const char* dir = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : TARVIK_SOURCE_DIR_DEFAULT) + "/" + relative;
}

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of an image file, split as the debugger splits them to send.
inline std::vector<std::string> readLines(const std::string& path)
{
    const Bytes bytes = readBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (const std::string_view line : imageLines(text))
        lines.emplace_back(line);
    return lines;
}

inline Bytes bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

inline Bytes loaderBytes()
{
    const auto image = makeLoaderImage();
    return {image.bytes().begin(), image.bytes().end()};
}

// What takes a freshly reset board to the point where it reads Intel HEX
// records: the zero byte, the first-stage loader, and a second stage that is
// nothing but the two B7h bytes that start it.
inline Bytes bootToImage()
{
    Bytes bytes{0x00};
    const Bytes loader = loaderBytes();
    bytes.insert(bytes.end(), loader.begin(), loader.end());
    bytes.insert(bytes.end(), {0xB7, 0xB7});
    return bytes;
}
