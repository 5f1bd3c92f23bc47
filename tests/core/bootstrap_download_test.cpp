/*
 * Checks the steps that prepare a two-part download: deriving the loader and image paths from a
 * module path, reading either file whole within a size limit, cutting the loader into blocks and
 * splitting the image into lines. The path, block and line tests work on values in memory, mostly
 * as tables of named rows. The reading tests use real files in a temporary folder, and replace the
 * read call where a real file could not produce the condition. A file's name matters throughout,
 * since it selects the limit that the one-argument read applies. Refused files must give both an
 * exact message and no bytes.
 */
#include "bootstrap_download.h"

#include "row_name.h"
#include "special_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The directory keeps its trailing slash, so file names can be appended directly, and an empty
// directory leaves a plain relative name.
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

// The expected sizes stand in output order and must add up to fileSize, because the test also
// compares the joined blocks with the whole file.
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
    // Since 7 is odd, the pattern repeats only after 256 bytes. The longest row has 250, so no two
    // of its bytes are equal and a swapped, lost or doubled block shows up in the comparison.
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

// An empty file still yields one block of size 0, not an empty list, while an exact multiple such
// as 160 gets no empty block at its end. 250 bytes give three full blocks and a rest of 10.
INSTANTIATE_TEST_SUITE_P(Sizes, LoaderBlocksTest,
                         testing::Values(BlockCase{"Empty", 0, {0}}, BlockCase{"Small", 5, {5}},
                                         BlockCase{"OneFullBlock", 80, {80}},
                                         BlockCase{"OneMore", 81, {80, 1}},
                                         BlockCase{"TwoFullBlocks", 160, {80, 80}},
                                         BlockCase{"Longer", 250, {80, 80, 80, 10}}),
                         RowName());

// Only the last two bytes count: the pair followed by 00 fails although it is present, and files
// shorter than two bytes give false.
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
    // Each line is copied into a std::string so that the result can be compared with the row's
    // vector.
    for (const auto line : imageLines(GetParam().text))
        lines.emplace_back(line);
    EXPECT_EQ(lines, GetParam().lines);
}

// A line end closes a line and does not open another, so an empty text has no lines but a single
// "\n" has one empty line. CR LF counts as one end; otherwise the CrLf row would show empty lines
// in between.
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

namespace fs = std::filesystem;

using WholeFileTest = special_files::TempFolderTest;

TEST_F(WholeFileTest, ReadsEveryByte)
{
    // The count is far above the loader's 4096 bytes, so the file needs an image name. The factor
    // 31 is odd, so the data runs through all 256 byte values, including zero and line ends, and
    // reading that stops at or converts one of them would fail.
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>(i * 31));
    const FileContent content = readWholeFile(write("m.hex", bytes));
    // The message is evaluated only when the assertion fails, so the empty optional is not
    // dereferenced after a successful read.
    ASSERT_FALSE(content.failure) << content.failure->message();
    EXPECT_EQ(std::string(content.bytes.begin(), content.bytes.end()), bytes);
}

TEST_F(WholeFileTest, MissingFileNamesTheSystemsReason)
{
    const std::string path = (dir / "stage2.bin").string();
    const FileContent missing = readWholeFile(path);
    ASSERT_TRUE(missing.failure.has_value());
    EXPECT_EQ(missing.failure->message(), "Cannot read " + path + ": No such file or directory");
}

// Comparing addresses proves which limit object is returned, not just that the values are equal.
// The last path component must be exactly stage2.bin; the same text as a folder name or as the
// start of a longer name selects the image limit.
TEST(DownloadFileLimit, LoaderByItsNameAndEverythingElseAsTheImage)
{
    EXPECT_EQ(&downloadFileLimit("/home/ann/c167/stage2.bin"), &kLoaderFileLimit);
    EXPECT_EQ(&downloadFileLimit("stage2.bin"), &kLoaderFileLimit);
    EXPECT_EQ(&downloadFileLimit("/home/ann/c167/blink.hex"), &kImageFileLimit);
    EXPECT_EQ(&downloadFileLimit("/home/ann/stage2.bin.hex"), &kImageFileLimit);
    EXPECT_EQ(&downloadFileLimit("/home/ann/stage2.bin/x.hex"), &kImageFileLimit);
}

TEST_F(WholeFileTest, LoaderUpToTheLimitIsReadAndOneByteMoreRefused)
{
    const std::string fits = write("stage2.bin", std::string(kLoaderFileLimit.maxBytes, '\xB7'));
    const FileContent loader = readWholeFile(fits);
    ASSERT_FALSE(loader.failure) << loader.failure->message();
    EXPECT_EQ(loader.bytes.size(), kLoaderFileLimit.maxBytes);

    // The oversized file must also be called stage2.bin to get the loader limit, so it goes into a
    // subfolder beside the first one.
    fs::create_directory(dir / "big");
    const std::string tooLarge =
        write("big/stage2.bin", std::string(kLoaderFileLimit.maxBytes + 1, '\xB7'));
    const FileContent refused = readWholeFile(tooLarge);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->message(),
              "Cannot read " + tooLarge +
                  ": Is 4097 bytes, larger than a second-stage loader, which must fit the "
                  "internal RAM from FA60h (at most 4096 bytes)");
    EXPECT_TRUE(refused.bytes.empty());
}

// --- Files that must not be read: they never end or block the open ------

class RefusedDownloadFiles : public WholeFileTest,
                             public testing::WithParamInterface<special_files::RefusedCase>
{
};

// The rows hold functions instead of ready paths because they are built when the tests are
// registered, before a fixture and its folder exist. Each test creates its own file here.
TEST_P(RefusedDownloadFiles, FailWithoutReadingAndSayWhy)
{
    const std::string path = GetParam().make(dir);
    const FileContent content = readWholeFile(path);
    ASSERT_TRUE(content.failure);
    EXPECT_EQ(content.failure->message(), "Cannot read " + path + ": " + GetParam().reason);
    EXPECT_TRUE(content.bytes.empty());
}

// Pipes, devices and directories are tried under both names, so the refusal does not depend on
// which limit applies. For links the message gives the link's path first and then the device it
// leads to. The two size rows exceed their limits clearly: 1u << 20 bytes is 1024 KB against 4096
// bytes, and 100u << 20 is 100 MB against 64 MB.
INSTANTIATE_TEST_SUITE_P(
    WholeFile, RefusedDownloadFiles,
    testing::Values(
        special_files::RefusedCase{
            "LoaderNamedPipe",
            [](const fs::path& d) { return special_files::namedPipe(d, "stage2.bin"); },
            "Is a named pipe (FIFO), not an ordinary file"},
        special_files::RefusedCase{
            "ImageNamedPipe",
            [](const fs::path& d) { return special_files::namedPipe(d, "m.hex"); },
            "Is a named pipe (FIFO), not an ordinary file"},
        special_files::RefusedCase{
            "LoaderLinkToDevZero",
            [](const fs::path& d) { return special_files::linkTo(d, "stage2.bin", "/dev/zero"); },
            "Is a character device (/dev/zero), not an ordinary file"},
        special_files::RefusedCase{
            "ImageLinkToDevUrandom",
            [](const fs::path& d) { return special_files::linkTo(d, "m.hex", "/dev/urandom"); },
            "Is a character device (/dev/urandom), not an ordinary file"},
        special_files::RefusedCase{
            "LoaderDirectory",
            [](const fs::path& d) { return special_files::directory(d, "stage2.bin"); },
            "Is a directory"},
        special_files::RefusedCase{
            "ImageDirectory",
            [](const fs::path& d) { return special_files::directory(d, "m.hex"); },
            "Is a directory"},
        special_files::RefusedCase{
            "LoaderLargerThanTheInternalRam",
            [](const fs::path& d) { return special_files::sparseFile(d, "stage2.bin", 1u << 20); },
            "Is 1024 KB, larger than a second-stage loader, which must fit the internal "
            "RAM from FA60h (at most 4096 bytes)"},
        special_files::RefusedCase{
            "ImageLargerThanTheAddressSpaceNeeds",
            [](const fs::path& d) { return special_files::sparseFile(d, "m.hex", 100u << 20); },
            "Is 100 MB, larger than an Intel HEX image of the whole 16 MB address space "
            "(at most 64 MB)"}),
    RowName());

// A file whose size says nothing of what it gives, as files under /proc.
ssize_t endlessZeros(int, void* buffer, std::size_t size)
{
    // Filling the whole buffer each time means that 0, the sign of the end of a file, is not
    // returned, so only the caller's own limit can stop the loop.
    std::memset(buffer, 0, size);
    return static_cast<ssize_t>(size);
}

TEST_F(WholeFileTest, FileThatGrowsPastTheLimitWhileReadGivesNoBytes)
{
    // Two bytes on disk pass the check of the file size, which leaves the count kept during
    // reading as the one that must refuse.
    const std::string path = write("stage2.bin", "\xB7\xB7");
    const FileContent content = readWholeFile(path, kLoaderFileLimit, {.read = &endlessZeros});
    ASSERT_TRUE(content.failure);
    EXPECT_EQ(content.failure->message(),
              "Cannot read " + path +
                  ": Grew past 4096 bytes while being read, larger than a second-stage loader, "
                  "which must fit the internal RAM from FA60h");
    EXPECT_TRUE(content.bytes.empty());
}

// Interrupted once, then a failure: EINTR is retried and the error kept.
int g_readCalls = 0;

ssize_t interruptedThenFailing(int, void*, std::size_t)
{
    // The first call sets EINTR and later ones EIO. The counter is a global because a plain
    // function pointer cannot carry state.
    errno = ++g_readCalls == 1 ? EINTR : EIO;
    return -1;
}

TEST_F(WholeFileTest, InterruptedReadIsRetriedAndAnIoErrorNamed)
{
    // Resetting keeps the EINTR step in place when the test runs again in the same process.
    g_readCalls = 0;
    const std::string path = write("m.hex", ":00000001FF\n");
    const FileContent content =
        readWholeFile(path, kImageFileLimit, {.read = &interruptedThenFailing});
    // Two calls mean one retry after EINTR and none after EIO.
    EXPECT_EQ(g_readCalls, 2);
    ASSERT_TRUE(content.failure);
    EXPECT_EQ(content.failure->message(), "Cannot read " + path + ": Input/output error");
}

} // namespace
