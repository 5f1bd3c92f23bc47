#include "bootstrap_download.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(DownloadFiles, LoaderBesideTheModuleAndImageNamedAfterIt)
{
    const DownloadFiles files = downloadFilesOf("/home/ann/c167/blink");
    EXPECT_EQ(files.directory, "/home/ann/c167/");
    EXPECT_EQ(files.loaderFile, "/home/ann/c167/stage2.bin");
    EXPECT_EQ(files.imageFile, "/home/ann/c167/blink.hex");

    // Without any separator the loader is looked for in the working folder.
    const DownloadFiles bare = downloadFilesOf("blink");
    EXPECT_EQ(bare.directory, "");
    EXPECT_EQ(bare.loaderFile, "stage2.bin");
    EXPECT_EQ(bare.imageFile, "blink.hex");
}

struct BlockCase
{
    const char* name;
    std::size_t fileSize;
    std::vector<std::size_t> blockSizes;
    friend void PrintTo(const BlockCase& row, std::ostream* out) { *out << row.name; }
};

class LoaderBlocksTest : public testing::TestWithParam<BlockCase>
{
};

TEST_P(LoaderBlocksTest, CutsTheFileIntoBlocksOfAtMost80BytesInOrder)
{
    std::vector<std::uint8_t> file(GetParam().fileSize);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7);

    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> joined;
    for (const auto block : loaderBlocks(file)) {
        sizes.push_back(block.size());
        joined.insert(joined.end(), block.begin(), block.end());
    }
    EXPECT_EQ(sizes, GetParam().blockSizes);
    EXPECT_EQ(joined, file);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoaderBlocksTest,
                         testing::Values(BlockCase{"Empty", 0, {0}}, BlockCase{"Small", 5, {5}},
                                         BlockCase{"OneFullBlock", 80, {80}},
                                         BlockCase{"OneMore", 81, {80, 1}},
                                         BlockCase{"TwoFullBlocks", 160, {80, 80}},
                                         BlockCase{"Longer", 250, {80, 80, 80, 10}}),
                         RowName());

TEST(LoaderStart, FileMustEndInTwoB7Bytes)
{
    EXPECT_TRUE(endsWithLoaderStart(std::vector<std::uint8_t>{0x12, 0xB7, 0xB7}));
    EXPECT_TRUE(endsWithLoaderStart(std::vector<std::uint8_t>{0xB7, 0xB7}));
    EXPECT_FALSE(endsWithLoaderStart(std::vector<std::uint8_t>{0xB7, 0xB7, 0x00}));
    EXPECT_FALSE(endsWithLoaderStart(std::vector<std::uint8_t>{0xB7}));
    EXPECT_FALSE(endsWithLoaderStart(std::vector<std::uint8_t>{}));
}

struct LinesCase
{
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    friend void PrintTo(const LinesCase& row, std::ostream* out) { *out << row.name; }
};

class ImageLinesTest : public testing::TestWithParam<LinesCase>
{
};

TEST_P(ImageLinesTest, SplitsAtLineEndsWithoutKeepingThem)
{
    std::vector<std::string> lines;
    for (const auto line : imageLines(GetParam().text))
        lines.emplace_back(line);
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ImageLinesTest,
    testing::Values(LinesCase{"Empty", "", {}},
                    LinesCase{"OneLineNoEnd", ":00000001FF", {":00000001FF"}},
                    LinesCase{"FinalLineEndAddsNoLine", ":AA\n:BB\n", {":AA", ":BB"}},
                    LinesCase{"CrLf", ":AA\r\n:BB\r\n", {":AA", ":BB"}},
                    LinesCase{"LoneCr", ":AA\r:BB", {":AA", ":BB"}},
                    LinesCase{"EmptyLineInBetween", ":AA\n\n:BB\n", {":AA", "", ":BB"}},
                    LinesCase{"OnlyLineEnd", "\n", {""}}),
    RowName());

TEST(ImageLines, FirstLineLongerThanTheLimitIsFoundByItsNumber)
{
    const std::string eighty(80, 'A');
    const std::string text = ":00\n" + eighty + "\n" + eighty + "B\n" + eighty + "CC\n";
    const auto lines = imageLines(text);
    EXPECT_EQ(firstLineLongerThan(lines, 80), 3u);
    EXPECT_EQ(firstLineLongerThan(imageLines(":00\n" + eighty), 80), std::nullopt);
}

TEST(WholeFile, ReadsBytesAndNamesWhyNot)
{
    const FileContent missing = readWholeFile("/nonexistent/stage2.bin");
    ASSERT_TRUE(missing.failure.has_value());
    EXPECT_EQ(missing.failure->message(),
              "Cannot read /nonexistent/stage2.bin: No such file or directory");

    const FileContent folder = readWholeFile("/tmp");
    ASSERT_TRUE(folder.failure.has_value());
    EXPECT_EQ(folder.failure->message(), "Cannot read /tmp: Is a directory");
}

} // namespace
