/*
 * Checks how bytes become UTF-8 lines along three paths: TextLines::split for a text in memory,
 * readTextFile for a whole file, and TextLineReader for one line at a time. Several tests send the
 * same bytes down two of these paths and expect equal lines. Others hand the readers a substitute
 * open or read function to force short reads, interruptions, errors or a file that changes
 * underneath. Those substitutes keep their state in globals, so a test must set the globals before
 * it creates the reader. Files are made in a folder that each test gets afresh.
 */
#include "text_lines.h"

#include "row_name.h"
#include "special_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TextLinesTest : public special_files::TempFolderTest
{
protected:
    // Reads a file to its end through TextLineReader. readLine gives false both at the end and on
    // a failure, so the failure is checked after the loop; otherwise a broken read would pass as a
    // short file.
    static std::vector<std::string> linesOf(const std::string& path)
    {
        TextLineReader reader(path);
        std::vector<std::string> lines;
        std::string line;
        while (reader.readLine(line))
            lines.push_back(line);
        // The message is built only when the check fails, which is just when failure() holds
        // something to dereference.
        EXPECT_FALSE(reader.failure()) << reader.failure()->message();
        return lines;
    }
};

using Lines = std::vector<std::string>;

struct LineEndCase
{
    const char* name;
    // A std::string and not a C string, so that a row can hold NUL bytes.
    std::string bytes;
    Lines lines;
};

// Failures name the row of the table.
void PrintTo(const LineEndCase& row, std::ostream* out)
{
    *out << row.name;
}

class LineEnds : public TextLinesTest, public testing::WithParamInterface<LineEndCase>
{
};

// Each row goes through both file readers, line by line and whole, which must agree on the same
// expected lines.
TEST_P(LineEnds, SplitsAsATextFile)
{
    EXPECT_EQ(linesOf(write("f.mod", GetParam().bytes)), GetParam().lines);

    const TextFile file = readTextFile(write("g.mod", GetParam().bytes));
    EXPECT_TRUE(file.opened);
    EXPECT_FALSE(file.failure);
    Lines whole;
    for (std::size_t i = 0; i < file.lines.size(); ++i)
        whole.emplace_back(file.lines.line(i));
    EXPECT_EQ(whole, GetParam().lines);
}

// A line end closes a line and opens none, so "a\nb\n" has two lines and an empty file has none.
// In "Mixed", "a\r\n" is one line, "\n" an empty one, "b\r" the third, the next "\r" another empty
// one, and "c" counts without an end. The NUL row passes its length, 6, or the text would be cut
// at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    TextLines, LineEnds,
    testing::Values(LineEndCase{"EmptyFile", "", {}},
                    LineEndCase{"OneLineWithoutEnd", "abc", {"abc"}},
                    LineEndCase{"Lf", "a\nb\n", {"a", "b"}},
                    LineEndCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                    LineEndCase{"LoneCr", "a\rb\r", {"a", "b"}},
                    LineEndCase{"Mixed", "a\r\n\nb\r\rc", {"a", "", "b", "", "c"}},
                    LineEndCase{"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
                    LineEndCase{"EmptyLines", "\n\n", {"", ""}},
                    LineEndCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFz\n", {"z"}},
                    LineEndCase{"NulBytesKept",
                                std::string("a\0b\n\0\n", 6),
                                {std::string("a\0b", 3), std::string("\0", 1)}}),
    RowName());

// A text whose lines are split a word of bytes at a time: the same lines
// wherever the word boundaries fall.
struct WordCase
{
    const char* name;
    std::string tail;
    // The lines after the run of 'a's that precedes the tail; the first one
    // is appended to that run.
    Lines lines;
};

void PrintTo(const WordCase& row, std::ostream* out)
{
    *out << row.name;
}

class WordBoundaries : public TextLinesTest, public testing::WithParamInterface<WordCase>
{
};

// Reads at most g_mostPerRead bytes a call: a file read line by line then
// comes in stretches that end anywhere, in a character or a CR LF too.
std::size_t g_mostPerRead = 1;

// Otherwise an ordinary read, so the end of the file still comes as 0 and errors pass through.
ssize_t readingAFewBytes(int fd, void* buffer, std::size_t size)
{
    return ::read(fd, buffer, std::min(size, g_mostPerRead));
}

TEST_P(WordBoundaries, SplitTheSameAfterAnyNumberOfBytes)
{
    // Runs of 0 to 33 bytes put the tail at every offset within an eight-byte word, with up to
    // four full words before it.
    for (std::size_t run = 0; run <= 33; ++run) {
        const std::string as(run, 'a');
        Lines expected = GetParam().lines;
        // The run joins the first line: two 'a's before "\nb" must give "aa" and "b".
        expected.front().insert(0, as);
        const TextLines lines = TextLines::split(as + GetParam().tail);
        Lines split;
        for (std::size_t i = 0; i < lines.size(); ++i)
            split.emplace_back(lines.line(i));
        EXPECT_EQ(split, expected) << "after " << run << " bytes";

        const std::string path = write("f.mod", as + GetParam().tail);
        // The loop counts with the very global that readingAFewBytes looks at, so each reader
        // below gets one byte a call, then three. Three bytes can end inside a four-byte
        // character, and one byte parts each CR from its LF.
        for (g_mostPerRead = 1; g_mostPerRead <= 3; g_mostPerRead += 2) {
            TextLineReader reader(path, {.read = &readingAFewBytes});
            Lines streamed;
            std::string line;
            while (reader.readLine(line))
                streamed.push_back(line);
            EXPECT_FALSE(reader.failure());
            EXPECT_EQ(streamed, expected)
                << "after " << run << " bytes, read " << g_mostPerRead << " at a time";
        }
    }
}

// Lines are cut before their encoding is judged. In "CharacterCutByALineEnd" the bytes E2 82 and
// AC would form one character if joined, but each line alone is invalid UTF-8 and is converted
// from Latin-1: E2 becomes C3 A2, 82 becomes C2 82 and AC becomes C2 AC. In "Latin1Converted" the
// second line is already UTF-8 and must not be converted again.
INSTANTIATE_TEST_SUITE_P(
    TextLines, WordBoundaries,
    testing::Values(WordCase{"Lf", "\nb", {"", "b"}}, WordCase{"CrLf", "\r\nb\r\n", {"", "b"}},
                    WordCase{"LoneCr", "\rb", {"", "b"}},
                    WordCase{"NoEnd", "bcdefghijklmnopqrstuvwxyz", {"bcdefghijklmnopqrstuvwxyz"}},
                    WordCase{"TwoByteCharacter", "\xC3\xA4\nb", {"\xC3\xA4", "b"}},
                    WordCase{"FourByteCharacterBeforeCr",
                             "\xF0\x9F\x98\x80\rz",
                             {"\xF0\x9F\x98\x80", "z"}},
                    WordCase{"Latin1Converted", "\xE4\nb\xC3\xA4", {"\xC3\xA4", "b\xC3\xA4"}},
                    WordCase{"CharacterCutByALineEnd",
                             "\xE2\x82\n\xAC",
                             {"\xC3\xA2\xC2\x82", "\xC2\xAC"}},
                    WordCase{"CharacterCutByTheEnd", "\xE2\x82", {"\xC3\xA2\xC2\x82"}},
                    WordCase{"NulAndDelete", std::string("\0\x7F\n", 3), {std::string("\0\x7F", 2)}}),
    RowName());

TEST_F(TextLinesTest, Utf8StaysAndLatin1IsConvertedLineByLine)
{
    // One line in UTF-8, the next from an old tool chain in Latin-1: each is
    // read in its own encoding.
    const std::string path = write("f.mod", "; Z\xC3\xA4hler\n; Z\xE4hler \xFC\x62\x65r\r\n");
    // The letters b and e are written as \x62 and \x65 because a hex escape takes in every hex
    // digit that follows: "\xBCber" would read "BCbe" as one number.
    EXPECT_EQ(linesOf(path), (Lines{"; Z\xC3\xA4hler", "; Z\xC3\xA4hler \xC3\xBC\x62\x65r"}));
}

TEST(Utf8, RejectsWhatIsNotUtf8)
{
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("\xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xC3"));             // cut short
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
    // E4 opens a three-byte sequence, and a space cannot continue it.
    EXPECT_FALSE(isValidUtf8("\xE4 "));            // Latin-1 a-umlaut
    // Past and between runs of eight ASCII bytes.
    EXPECT_TRUE(isValidUtf8("abcdefghij\xC3\xA4klmnopqrstuvwxyz"));
    // The bad byte comes right after a full run of eight, as the last byte of the text.
    EXPECT_FALSE(isValidUtf8("abcdefgh\xC3"));
    // Here it sits at index 17, with plain ASCII on both sides, so a check that skips ahead by
    // eights must still stop at it.
    EXPECT_FALSE(isValidUtf8("abcdefghijklmnopq\xE4rstuvwxyz0123456"));
    // Each Latin-1 byte from 80 up becomes two bytes: FF gives C3 BF and 80 gives C2 80.
    EXPECT_EQ(utf8OrLatin1("\xFF\x80"), "\xC3\xBF\xC2\x80");
}

// Gives eight bytes, four at a time, then fails.
int g_readCallsForWhole = 0;

ssize_t failingAfterEightBytes(int fd, void* buffer, std::size_t size)
{
    // The count runs on across readers, so a test sets it to 0 first; otherwise the very first
    // read could fail.
    if (++g_readCallsForWhole > 2) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, buffer, std::min<std::size_t>(size, 4));
}

TEST_F(TextLinesTest, BinaryJunkGivesValidUtf8Lines)
{
    std::string junk;
    // A fixed seed gives the same junk on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    unsigned seed = 7;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
        junk.push_back(static_cast<char>(seed >> 16));
    }
    // Line ends counted independently: CR LF is one end.
    std::size_t ends = 0;
    // A CR always counts, an LF only when no CR stands before it: "\r\n" counts once and "\n\r"
    // twice.
    for (std::size_t i = 0; i < junk.size(); ++i)
        if (junk[i] == '\r' || (junk[i] == '\n' && (i == 0 || junk[i - 1] != '\r')))
            ++ends;
    // Bytes after the last line end form one more line.
    const bool lastLineOpen = junk.back() != '\n' && junk.back() != '\r';
    const Lines lines = linesOf(write("junk.mod", junk));
    EXPECT_EQ(lines.size(), ends + (lastLineOpen ? 1 : 0));
    for (const std::string& line : lines)
        ASSERT_TRUE(isValidUtf8(line));
}

TEST_F(TextLinesTest, MegabyteLinesAcrossChunks)
{
    const std::string longLine(1 << 20, 'x');
    // The second CR LF is put together from two literals but is still one end, so there are three
    // lines and no empty one before "tail".
    const Lines lines = linesOf(write("long.mod", longLine + "\r\n" + longLine + "\r" + "\ntail"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], longLine);
    EXPECT_EQ(lines[1], longLine);
    EXPECT_EQ(lines[2], "tail");
}

TEST_F(TextLinesTest, WholeReadThatFailsKeepsTheLinesReadWhole)
{
    g_readCallsForWhole = 0;
    // The two reads that succeed give "ab\rc" and "d\nef". The first two lines have their ends and
    // are kept; what follows them is dropped, because its end was not reached before the error.
    const TextFile file =
        readTextFile(write("f.mod", "ab\rcd\nef\n"), {.read = &failingAfterEightBytes});
    EXPECT_TRUE(file.opened);
    ASSERT_TRUE(file.failure);
    EXPECT_EQ(file.failure->error, EIO);
    ASSERT_EQ(file.lines.size(), 2u) << "\"e\" came without its end";
    EXPECT_EQ(file.lines.line(0), "ab");
    EXPECT_EQ(file.lines.line(1), "cd");

    // `opened` tells the two failures apart: false for a file that could not be opened, true for
    // one that broke off while being read.
    const TextFile missing = readTextFile((dir / "none.mod").string());
    EXPECT_FALSE(missing.opened);
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->error, ENOENT);
}

TEST_F(TextLinesTest, MissingFileFailsWithTheSystemsReason)
{
    const std::string path = (dir / "none.mod").string();
    EXPECT_FALSE(fileExists(path));
    TextLineReader reader(path);
    EXPECT_FALSE(reader.isOpen());
    std::string line = "old";
    EXPECT_FALSE(reader.readLine(line));
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->error, ENOENT);
    // The message is the path followed by the system's own text for the errno, here in its
    // untranslated English form.
    EXPECT_EQ(reader.failure()->message(), "Cannot read " + path + ": No such file or directory");
}

TEST_F(TextLinesTest, DirectoryExistsButCannotBeRead)
{
    const fs::path folder = dir / "x.mod";
    fs::create_directory(folder);
    // fileExists asks only whether the path is there, so it is no promise that the file can be
    // read.
    EXPECT_TRUE(fileExists(folder.string()));
    TextLineReader reader(folder.string());
    std::string line;
    EXPECT_FALSE(reader.readLine(line));
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->message(), "Cannot read " + folder.string() + ": Is a directory");
}

// Refuses as a file without read permission does, for root as well (whom
// the permission bits do not stop).
int openDenied(const char*, int)
{
    // A real open sets errno when it fails, and the reader takes its reason from there.
    errno = EACCES;
    return -1;
}

TEST_F(TextLinesTest, OpenRefusedAfterTheChecksFailsWithTheSystemsReason)
{
    TextLineReader reader(write("locked.mod", "a\n"), {.open = &openDenied});
    EXPECT_FALSE(reader.isOpen());
    std::string line;
    EXPECT_FALSE(reader.readLine(line));
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->error, EACCES);
    // reason() is the part of message() that comes after the path.
    EXPECT_EQ(reader.failure()->reason(), "Permission denied");
}

// --- Files that must not be read: they never end or block the open ------

class RefusedFiles : public TextLinesTest,
                     public testing::WithParamInterface<special_files::RefusedCase>
{
};

// Opening a pipe for reading waits for a writer, and /dev/zero has no end, so a missing check
// would show as a hanging test rather than a failed one.
TEST_P(RefusedFiles, FailWithoutReadingAndSayWhy)
{
    // The folder exists only once the test has been set up, while the table is built earlier. The
    // rows therefore hold functions that make the file, not paths.
    const std::string path = GetParam().make(dir);
    TextLineReader reader(path);
    EXPECT_FALSE(reader.isOpen());
    std::string line;
    EXPECT_FALSE(reader.readLine(line));
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->message(), "Cannot read " + path + ": " + GetParam().reason);
}

// Links are followed: the refusal names the device at the target, not the link that was given.
INSTANTIATE_TEST_SUITE_P(
    TextLines, RefusedFiles,
    testing::Values(
        special_files::RefusedCase{
            "NamedPipe", [](const fs::path& d) { return special_files::namedPipe(d, "p.mod"); },
            "Is a named pipe (FIFO), not an ordinary file"},
        special_files::RefusedCase{
            "LinkToDevZero",
            [](const fs::path& d) { return special_files::linkTo(d, "z.mod", "/dev/zero"); },
            "Is a character device (/dev/zero), not an ordinary file"},
        special_files::RefusedCase{
            "LinkToDevUrandom",
            [](const fs::path& d) { return special_files::linkTo(d, "r.lst", "/dev/urandom"); },
            "Is a character device (/dev/urandom), not an ordinary file"},
        special_files::RefusedCase{
            "Socket", [](const fs::path& d) { return special_files::socketFile(d, "s.mod"); },
            "Is a socket, not an ordinary file"},
        special_files::RefusedCase{
            "Directory", [](const fs::path& d) { return special_files::directory(d, "d.mod"); },
            "Is a directory"},
        special_files::RefusedCase{
            "LargerThanAnyModule",
            [](const fs::path& d) {
                // One byte over 64 MB. The size is rounded up in the message, so it reads 65 MB
                // and not a puzzling "64 MB, at most 64 MB".
                return special_files::sparseFile(d, "big.mod", (64u << 20) + 1);
            },
            "Is 65 MB, larger than any module source or listing (at most 64 MB)"}),
    RowName());

TEST_F(TextLinesTest, FileOfExactlyTheLimitIsRead)
{
    // The limit itself is allowed: six bytes are read in full, and seven are refused.
    const FileSizeLimit limit{6, "a test file"};
    TextLineReader reader(write("six.mod", "ab\ncd\n"), {}, limit);
    std::string line;
    EXPECT_TRUE(reader.readLine(line));
    EXPECT_TRUE(reader.readLine(line));
    EXPECT_FALSE(reader.readLine(line));
    EXPECT_FALSE(reader.failure());

    TextLineReader longer(write("seven.mod", "ab\ncd\ne"), {}, limit);
    // The size is checked before any line is given, so not even "ab" comes out.
    EXPECT_FALSE(longer.readLine(line));
    ASSERT_TRUE(longer.failure());
    EXPECT_EQ(longer.failure()->reason(), "Is 7 bytes, larger than a test file (at most 6 bytes)");
}

// A file whose size says nothing of what it gives, as files under /proc.
TEST_F(TextLinesTest, SkippingToTheEndStillSeesAFailure)
{
    g_readCallsForWhole = 0;
    TextLineReader reader(write("f.mod", "ab\rcd\nef\n"), {.read = &failingAfterEightBytes});
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "ab");
    // Skipping has to go on to the read that fails; a caller who needs no more lines must still
    // learn that the file was not read whole.
    reader.skipToEnd();
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->error, EIO);
    // "cd" had arrived complete before the error, but after a failure no line is given.
    EXPECT_FALSE(reader.readLine(line));
}

// Texts of a megabyte and more are read into big blocks, and their line
// starts kept past the text where the block has room for them: with room
// to spare, with too little (a text of ten-byte lines, whose line starts
// take four bytes for every ten of it) and with CR LF ends. Read whole, line
// by line and copied, the lines are the same; the block keeps no more than
// the text and its starts once split.
TEST_F(TextLinesTest, BigTextsKeepEveryLine)
{
    struct BigText
    {
        const char* name;
        std::string lineEnd;
        std::size_t lineLength;
        std::size_t lines;
    };
    // The texts take 1,640,000, 2,097,050 and 1,600,000 bytes. The middle one ends 102 bytes short
    // of 2 MB, while its 209,705 line starts need 838,820 bytes.
    for (const BigText& big : {BigText{"RoomToSpare", "\n", 40, 40000},
                               BigText{"TooLittleRoom", "\n", 9, ((2u << 20) - 100) / 10},
                               BigText{"CrLf", "\r\n", 30, 50000}}) {
        SCOPED_TRACE(big.name);
        std::string text;
        for (std::size_t n = 0; n < big.lines; ++n) {
            // The letter changes with the line number, so a line start that is off by one line
            // shows up as a wrong letter.
            text += std::string(big.lineLength, static_cast<char>('a' + n % 26));
            text += big.lineEnd;
        }
        const std::string path = write("big.mod", text);
        // Measured before the read, so that blocks still held elsewhere are not counted against
        // this file.
        const std::size_t blocksBefore = bigBlockBytesInUse();
        const TextFile file = readTextFile(path);
        ASSERT_FALSE(file.failure);
        // Allows the text, four bytes for each line start with two to spare, and 8192 bytes on
        // top: 1,808,200 bytes for "RoomToSpare". This is checked before the copy and the second
        // reader exist, as their memory could count too.
        EXPECT_LE(bigBlockBytesInUse() - blocksBefore, text.size() + 4 * (big.lines + 2) + 8192);
        const TextLines copy = file.lines;
        TextLineReader reader(path);
        ASSERT_EQ(file.lines.size(), big.lines);
        ASSERT_EQ(copy.size(), big.lines);
        std::string line;
        for (std::size_t n = 0; n < big.lines; ++n) {
            const std::string expected(big.lineLength, static_cast<char>('a' + n % 26));
            ASSERT_TRUE(reader.readLine(line));
            ASSERT_EQ(line, expected) << "line " << n;
            ASSERT_EQ(file.lines.line(n), expected) << "line " << n;
            ASSERT_EQ(copy.line(n), expected) << "line " << n;
        }
        // The text ends with a line end, and no empty line may follow it.
        EXPECT_FALSE(reader.readLine(line));
    }
}

// Replaces the file's bytes before the first read, after its size was taken.
std::string g_changedPath;
std::string g_changedBytes;
bool g_changed = false;

ssize_t changedBeforeTheRead(int fd, void* buffer, std::size_t size)
{
    // Only the first call rewrites the file. Doing it again on later calls would truncate the file
    // under a reader that is partway through.
    if (!g_changed) {
        g_changed = true;
        // The temporary stream is closed at the end of this statement, so the new bytes are in the
        // file before the read below.
        std::ofstream(g_changedPath, std::ios::binary | std::ios::trunc) << g_changedBytes;
    }
    return ::read(fd, buffer, size);
}

TEST_F(TextLinesTest, FileThatChangesSizeBeforeTheReadGivesWhatItHoldsThen)
{
    const std::string big = std::string(3u << 20, 'x') + "\n";
    // A file of over 3 MB shrinks to five bytes, then to nothing, and one of two bytes grows to
    // over 3 MB. The size taken at the start is thus far too large or far too small.
    for (const auto& [before, after] : {std::pair<std::string, std::string>{big, "ab\ncd"},
                                        {big, ""},
                                        {"a\n", "a\nb\n" + big + "c"}}) {
        g_changedPath = write("f.mod", before);
        g_changedBytes = after;
        // The same bytes read from a file that stays unchanged set the standard.
        const Lines expected = linesOf(write("expected.mod", after));

        g_changed = false;
        const TextFile file = readTextFile(g_changedPath, {.read = &changedBeforeTheRead});
        EXPECT_FALSE(file.failure);
        Lines whole;
        for (std::size_t i = 0; i < file.lines.size(); ++i)
            whole.emplace_back(file.lines.line(i));
        EXPECT_EQ(whole, expected) << before.size() << " bytes, then " << after.size();

        // The first read left the file with its new bytes. The old ones must be put back and the
        // flag cleared, or the second reader would see no change of size.
        std::ofstream(g_changedPath, std::ios::binary | std::ios::trunc) << before;
        g_changed = false;
        TextLineReader reader(g_changedPath, {.read = &changedBeforeTheRead});
        Lines streamed;
        std::string line;
        while (reader.readLine(line))
            streamed.push_back(line);
        EXPECT_FALSE(reader.failure());
        EXPECT_EQ(streamed, expected) << before.size() << " bytes, then " << after.size();
    }
}

// Fills whatever buffer it is given and reports neither an end of file nor a line end, so only the
// size limit can stop the reader.
ssize_t endlessLine(int, void* buffer, std::size_t size)
{
    std::memset(buffer, 'x', size);
    return static_cast<ssize_t>(size);
}

TEST_F(TextLinesTest, FileThatGrowsPastTheLimitWhileReadEndsTheLines)
{
    const std::string path = write("grows.mod", "a\n");
    // The file holds two bytes and passes the size check at the start, so the limit has to be
    // checked again as bytes arrive.
    TextLineReader reader(path, {.read = &endlessLine}, FileSizeLimit{1 << 20, "a test file"});
    std::string line;
    // The unfinished line is not handed out, however much of it was read.
    EXPECT_FALSE(reader.readLine(line));
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->message(),
              "Cannot read " + path +
                  ": Grew past 1024 KB while being read, larger than a test file");
}

// Sizes turn to KB somewhere above 4096 bytes and no later than 10 KB. Rounding up keeps a size
// just over a limit from being shown as the limit itself: 10241 bytes read as 11 KB.
TEST(SizeText, BytesThenKilobytesThenMegabytesRoundedUp)
{
    EXPECT_EQ(sizeText(0), "0 bytes");
    EXPECT_EQ(sizeText(4096), "4096 bytes");
    EXPECT_EQ(sizeText(10 * 1024), "10 KB");
    EXPECT_EQ(sizeText(10 * 1024 + 1), "11 KB");
    EXPECT_EQ(sizeText(64u << 20), "64 MB");
    EXPECT_EQ(sizeText((64u << 20) + 1), "65 MB");
}

// Read calls that are interrupted first and fail after some data, to show
// that EINTR is retried and that a failure ends the lines with its errno.
int g_readCalls = 0;

ssize_t interruptedThenFailing(int fd, void* buffer, std::size_t size)
{
    ++g_readCalls;
    // Calls 1 and 3 are interrupted. From call 5 on each call fails with EIO, so a reader that
    // tried again after that error would get no further.
    if (g_readCalls % 2 == 1 && g_readCalls < 5) {
        errno = EINTR;
        return -1;
    }
    if (g_readCalls >= 5) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, buffer, std::min<std::size_t>(size, 4));
}

TEST_F(TextLinesTest, InterruptedReadsAreRetriedAndAnIoErrorEndsTheLines)
{
    // The odd and even calls count from here, so the test depends on starting at 0.
    g_readCalls = 0;
    TextLineReader reader(write("f.mod", "ab\ncd\nef\n"), {.read = &interruptedThenFailing});
    std::string line;
    // Calls 1 and 3 are interrupted, 2 and 4 give "ab\nc" and "d\nef".
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "cd");
    // "ef" was read, but the error came before its line end, so it is not given as a line.
    EXPECT_FALSE(reader.readLine(line));
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->error, EIO);
    EXPECT_EQ(reader.failure()->reason(), "Input/output error");
    EXPECT_FALSE(reader.readLine(line)) << "no line after a failure";
}

} // namespace
