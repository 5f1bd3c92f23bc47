/*
 * Checks the reading of a compiler listing from single pieces up to a whole file. The first tables
 * cut the address and the line number out of one line; the next shows how a line is classed, which
 * depends on the start label found before it. Then come the paths that lead from a chosen module
 * to its listing. The last tests write listings to a temporary folder and scan them, including a
 * missing file, a read that fails midway and a stop request.
 */
#include "listing_scan.h"
#include "module_paths.h"

#include "row_name.h"
#include "special_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- Address text -------------------------------------------------------

struct AddressCase
{
    const char* name;
    const char* line;
    const char* address;
};

// Failures name the row of the table.
void PrintTo(const AddressCase& row, std::ostream* out)
{
    *out << row.name;
}

class AddressText : public testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressText, IsCutBeforeTheColon)
{
    EXPECT_EQ(addressTextOf(GetParam().line), GetParam().address);
}

// The text runs from behind the first backslash to the first colon after it, loses the one
// character before that colon and keeps at most five from its end: "01A2F4 " becomes "1A2F4". The
// dropped character is usually a blank, but "\0E0A2:" loses its 2. Characters are counted in
// UTF-8, not bytes, so an umlaut is dropped or kept whole. Without a backslash the text starts at
// the line's beginning; without a colon it is empty.
INSTANTIATE_TEST_SUITE_P(
    ListingScan, AddressText,
    testing::Values(
        AddressCase{"CodeLine", "   \\0E0A2 : E6F06000   MOV R0,#0060h   ;@ 12", "0E0A2"},
        AddressCase{"LongerKeepsLastFive", "ab\\01A2F4 :cd;@ 12", "1A2F4"},
        AddressCase{"ShorterStays", "\\12 : x", "12"},
        AddressCase{"CharacterBeforeColonDropped", "\\0E0A2: x", "0E0A"},
        AddressCase{"ColonFirstIsEmpty", "\\: x ;@ 3", ""},
        AddressCase{"ColonSecondIsEmpty", "\\x: y ;@ 3", ""},
        AddressCase{"NoColonIsEmpty", "\\0E0A2 ;@ 3", ""},
        AddressCase{"NoBackslashTakesWholeLine", "0E0A2 : x ;@ 3", "0E0A2"},
        AddressCase{"FirstBackslashAndFirstColon", "a:b\\0E0A2 : c\\d:", "0E0A2"},
        AddressCase{"CountsCharactersNotBytes",
                    "\\\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"
                    "12345 :",
                    "12345"},
        AddressCase{"KeepsWholeCharacters", "\\1234\xC3\xA4\xC3\xB6 :", "234\xC3\xA4\xC3\xB6"},
        AddressCase{"DropsAWholeCharacterBeforeColon", "\\12\xC3\xA4:", "12"}),
    RowName());

// --- Line number ---------------------------------------------------------

struct NumberCase
{
    const char* name;
    const char* line;
    // Empty means that no number could be read, which is not the same as the number 0.
    std::optional<std::int32_t> number;
};

// Failures name the row of the table.
void PrintTo(const NumberCase& row, std::ostream* out)
{
    *out << row.name;
}

class LineNumber : public testing::TestWithParam<NumberCase>
{
};

TEST_P(LineNumber, ConvertsTheWholeRest)
{
    EXPECT_EQ(lineNumberOf(GetParam().line), GetParam().number);
}

// The number is everything behind the first ;@ that follows the backslash. Blanks and one sign may
// lead, but nothing may trail, not even a blank or a carriage return, so "5 ;@ 6" gives no number.
// Without a backslash the whole line is searched. A value too large for 32 bits gives none either.
INSTANTIATE_TEST_SUITE_P(
    ListingScan, LineNumber,
    testing::Values(NumberCase{"Plain", "\\0E0A2 : x ;@ 12", 12},
                    NumberCase{"LeadingBlanks", "\\0E0A2 : x ;@   7", 7},
                    NumberCase{"Negative", "\\0E0A2 : x ;@ -4", -4},
                    NumberCase{"PlusSign", "\\0E0A2 : x ;@ +4", 4},
                    NumberCase{"Zero", "\\0E0A2 : x ;@ 0", 0},
                    NumberCase{"TrailingBlank", "\\0E0A2 : x ;@ 12 ", std::nullopt},
                    NumberCase{"TrailingText", "\\0E0A2 : x ;@ 12a", std::nullopt},
                    NumberCase{"TrailingCarriageReturn", "\\0E0A2 : x ;@ 12\r", std::nullopt},
                    NumberCase{"Empty", "\\0E0A2 : x ;@ ", std::nullopt},
                    NumberCase{"SignOnly", "\\0E0A2 : x ;@ -", std::nullopt},
                    NumberCase{"TwoSigns", "\\0E0A2 : x ;@ +-3", std::nullopt},
                    NumberCase{"Hex", "\\0E0A2 : x ;@ 0x1F", std::nullopt},
                    NumberCase{"TooBig", "\\0E0A2 : x ;@ 99999999999", std::nullopt},
                    NumberCase{"FirstMarkInTheRest", "\\0E0A2 : x ;@ 5 ;@ 6", std::nullopt},
                    NumberCase{"MarkOnlyBeforeBackslash", ";@ 5 \\0E0A2 : x", std::nullopt},
                    NumberCase{"NoBackslash", "0E0A2 : x ;@ 9", 9}),
    RowName());

// --- Kinds of lines ------------------------------------------------------

struct KindCase
{
    const char* name;
    const char* line;
    // The start label from an earlier line, with its leading blank; empty while none has been
    // seen.
    const char* knownLabel;
    ListingLineKind kind;
    const char* text;
    std::optional<std::int32_t> number;
    bool endsScan;
};

// Failures name the row of the table.
void PrintTo(const KindCase& row, std::ostream* out)
{
    *out << row.name;
}

class LineKind : public testing::TestWithParam<KindCase>
{
};

TEST_P(LineKind, FirstMatchingTestDecides)
{
    const KindCase& c = GetParam();
    const ListingLine listed = readListingLine(c.line, c.knownLabel);
    EXPECT_EQ(listed.kind, c.kind);
    EXPECT_EQ(listed.text, c.text);
    EXPECT_EQ(listed.lineNumber, c.number);
    EXPECT_EQ(listed.endsScan, c.endsScan);
}

using K = ListingLineKind;

// The order of the tests shows where a line fits several kinds: a #MainStart: behind the mark wins
// over the address in the same line. A start address needs the known label directly followed by a
// colon, so " main" passes over "mainloop:" and matches the later "main:". Symboltabelle ends the
// scan only in the part behind the backslash and the mark, where these exist. Ending is separate
// from the kind: "\0E0A2 : x ;@ 3 Symboltabelle" is still an address, though the trailing text
// costs it its number.
INSTANTIATE_TEST_SUITE_P(
    ListingScan, LineKind,
    testing::Values(
        KindCase{"Address", "   \\0E0A2 : E6F06000   MOV R0,#0060h   ;@ 12", "", K::Address,
                 "0E0A2", 12, false},
        KindCase{"AddressWithBadNumber", "   \\0E0A2 : E6F0 ;@ 12 x", "", K::Address, "0E0A2",
                 std::nullopt, false},
        KindCase{"AddressWithoutBackslash", "0E0A2 : x ;@ 9", "", K::Address, "0E0A2", 9, false},
        KindCase{"NumberFromTheMarkAfterTheBackslash", ";@ 5 \\0E0A2 : x ;@ 6", "", K::Address,
                 "0E0A2", 6, false},
        KindCase{"StartLabelKeepsLeadingBlank", "                      ;@ #MainStart: main", "",
                 K::StartLabel, " main", std::nullopt, false},
        KindCase{"StartLabelBeforeAddress", "\\0E000 : ;@ #MainStart: go", " main", K::StartLabel,
                 " go", std::nullopt, false},
        KindCase{"MainStartWithoutMarkIsOther", "   #MainStart: main", "", K::Other, "",
                 std::nullopt, false},
        KindCase{"StartAddress", "   \\0E000 : main:", " main", K::StartAddress, "0E000",
                 std::nullopt, false},
        KindCase{"StartAddressNeedsKnownLabel", "   \\0E000 : main:", "", K::Other, "",
                 std::nullopt, false},
        KindCase{"StartAddressNeedsColonAfterLabel", "   \\0E000 : main", " main", K::Other, "",
                 std::nullopt, false},
        KindCase{"StartAddressLabelFoundLater", "   \\0E000 : mainloop: main:", " main",
                 K::StartAddress, "0E000", std::nullopt, false},
        KindCase{"Header", "C167 Assembler  V2.1   Seite 1", " main", K::Other, "", std::nullopt,
                 false},
        KindCase{"TableTitleEndsScan", "Symboltabelle", "", K::Other, "", std::nullopt, true},
        KindCase{"TableTitleAfterMarkEndsScan", "\\0E0A2 : x ;@ 3 Symboltabelle", "", K::Address,
                 "0E0A2", std::nullopt, true},
        KindCase{"TableTitleBeforeMarkDoesNotEnd", "Symboltabelle \\0E0A2 : x ;@ 3", "", K::Address,
                 "0E0A2", 3, false},
        KindCase{"TableTitleInLabelEndsScan", ";@ #MainStart: Symboltabelle", "", K::StartLabel,
                 " Symboltabelle", std::nullopt, true},
        KindCase{"TableTitleBeforeBackslashDoesNotEnd", "Symboltabelle\\0E000 : main:", " main",
                 K::StartAddress, "0E000", std::nullopt, false},
        KindCase{"TitleIsCaseSensitive", "SYMBOLTABELLE", "", K::Other, "", std::nullopt, false}),
    RowName());

// --- Module paths --------------------------------------------------------

struct PathCase
{
    const char* name;
    const char* chosen;
    const char* module;
};

// Failures name the row of the table.
void PrintTo(const PathCase& row, std::ostream* out)
{
    *out << row.name;
}

class ModulePath : public testing::TestWithParam<PathCase>
{
};

TEST_P(ModulePath, LosesOnlyTheExtension)
{
    EXPECT_EQ(modulePathOf(GetParam().chosen), GetParam().module);
    EXPECT_EQ(listingPathOf(modulePathOf(GetParam().chosen)),
              std::string(GetParam().module) + ".lst");
}

// Only a final ".mod" in small letters goes; the same letters in a folder or inside the name stay.
// Any other path is kept whole and the listing's ending is added to it, so demo.txt leads to
// demo.txt.lst.
INSTANTIATE_TEST_SUITE_P(
    ModulePaths, ModulePath,
    testing::Values(PathCase{"Plain", "/home/u/demo.mod", "/home/u/demo"},
                    PathCase{"FolderNamedMod", "/home/u/x.mod/demo.mod", "/home/u/x.mod/demo"},
                    PathCase{"ModInsideName", "/home/u/a.module.mod", "/home/u/a.module"},
                    PathCase{"OtherExtensionStays", "/home/u/demo.txt", "/home/u/demo.txt"},
                    PathCase{"UpperCaseStays", "/home/u/DEMO.MOD", "/home/u/DEMO.MOD"},
                    PathCase{"NoExtension", "/home/u/demo", "/home/u/demo"}),
    RowName());

// --- A whole listing -------------------------------------------------------

class ListingFile : public special_files::TempFolderTest
{
protected:
    using Addresses = std::vector<std::pair<std::int32_t, std::string>>;

    static Addresses addressesOf(const ListingScan& scan)
    {
        Addresses addresses;
        // The text arrives as a view, so it is copied into a string that stays valid after the
        // callback.
        scan.forEachAddress([&addresses](std::int32_t line, std::string_view text) {
            addresses.emplace_back(line, std::string(text));
        });
        return addresses;
    }
};

TEST_F(ListingFile, GivesEveryAddressInOrderAndTheLastStartTexts)
{
    const ListingScan scan = ListingScan::read(
        write("m.lst", "C16x Compiler   Listing  M.MOD\n"
                       "   \\0E000 : 0821 ADD R2,#1\n"
                       "                      ;@ #MainStart: first\n"
                       "   \\0E004 : first:\n"
                       "   \\0E004 : E6F00000   MOV R0,#0   ;@ 2\n"
                       "                      ;@ #MainStart: main\n"
                       "   \\0E008 : main:\n"
                       "   \\0E008 : DB00       RET         ;@ 3\n"
                       "   \\\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6 : odd   ;@ 4\n"
                       "   \\0E00A : 0821       ADD         ;@ x\n"
                       "   \\0E00C : 0821       ADD         ;@ 2\n"
                       "   \\0E010 : main:\n"
                       "Symboltabelle\n"
                       "   \\0E800 : count   ;@ 5\n"));
    EXPECT_FALSE(scan.failure());
    EXPECT_EQ(addressesOf(scan), (Addresses{{2, "0E004"},
                                            {3, "0E008"},
                                            {4, "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6"},
                                            {2, "0E00C"}}))
        << "in listing order, a long text and a repeated line included, none after the "
           "table's title";
    EXPECT_EQ(scan.mainStartLabel(), " main");
    // The main label is followed by a colon at 0E008 and again at 0E010; the later address wins
    // here, while the panel below lists both.
    EXPECT_EQ(scan.mainStartAddr(), "0E010");
    EXPECT_TRUE(scan.foundStartAddress());
    ASSERT_TRUE(scan.startPanel());
    // Two blanks follow the colon because the label brings its own leading blank.
    EXPECT_EQ(*scan.startPanel(), "Startaddress:  main 0E008 0E010")
        << "a second label starts the panel again";
}

// The same line would give a start address if a #MainStart: line had come before it. Without a
// known label it counts as neither a start nor an address.
TEST_F(ListingFile, WithoutStartLabelNoStartTexts)
{
    const ListingScan scan = ListingScan::read(write("m.lst", "   \\0E000 : main:\n"));
    EXPECT_EQ(scan.addressCount(), 0u);
    EXPECT_EQ(scan.mainStartLabel(), "");
    EXPECT_FALSE(scan.foundStartAddress());
    EXPECT_FALSE(scan.startPanel());
}

// Gives the file's first 40 bytes, then fails.
int g_listingReads = 0;

// Takes the place of read() in the scan. The first call passes on at most 40 bytes, and each later
// one reports EIO. The count lives in a global because a plain function has no state of its own.
ssize_t failingAfterFortyBytes(int fd, void* buffer, std::size_t size)
{
    if (++g_listingReads > 1) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, buffer, std::min<std::size_t>(size, 40));
}

TEST_F(ListingFile, FailuresKeepWhatWasReadBefore)
{
    const ListingScan missing = ListingScan::read((dir / "none.lst").string());
    // ASSERT, because the next line dereferences the failure.
    ASSERT_TRUE(missing.failure());
    EXPECT_EQ(missing.failure()->error, ENOENT);

    // The count must start at zero for this scan, or its very first read would fail and no address
    // would come through.
    g_listingReads = 0;
    const ListingScan cut = ListingScan::read(
        write("m.lst", "   \\0E000 : DB00 RET ;@ 1\n   \\0E002 : DB00 RET ;@ 2\n"), {},
        FileCalls{nullptr, failingAfterFortyBytes});
    ASSERT_TRUE(cut.failure());
    EXPECT_EQ(cut.failure()->error, EIO);
    // The first line with its line end takes 26 bytes, so 40 bytes hold it whole and 14 of the
    // second, which break off before the mark. The complete line survives the failure, and the
    // broken one gives no address.
    EXPECT_EQ(addressesOf(cut), (Addresses{{1, "0E000"}}));
}

TEST_F(ListingFile, StopsWhenAskedTo)
{
    std::string listing;
    // The listing comes to more than half a million bytes, so a reader that looks at the token
    // only now and then still meets it before the end.
    for (int line = 1; line <= 20000; ++line)
        listing += "   \\0E000 : DB00 RET ;@ " + std::to_string(line) + "\n";
    std::stop_source stop;
    // Requested before the scan starts, so the test needs no second thread and no timing.
    stop.request_stop();
    const ListingScan scan = ListingScan::read(write("m.lst", listing), stop.get_token());
    // Leaves open how many lines are read before the stop is noticed; only reading to the end is
    // wrong. Being stopped is not reported as a failure.
    EXPECT_LT(scan.addressCount(), 20000u);
    EXPECT_FALSE(scan.failure());
}

} // namespace
