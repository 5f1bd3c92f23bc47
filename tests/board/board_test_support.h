#pragma once

#include "bytes_matcher.h"
#include "row_name.h"

#include "board_model.h"
#include "target_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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

// The lines of a text file without their line ends.
inline std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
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
