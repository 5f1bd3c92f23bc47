/*
 * Checks the path from a listing's text to the name of an address. ListingScan reads the file and
 * keeps the text after the symbol table's title, readSymbolTable turns that text into symbols and
 * a list of unread lines, and nameOfAddress looks addresses up in the result. ExampleModule
 * supplies finished scans and tables for the demo and faults listings; the other tests write a
 * short listing to the temporary folder or pass the table's text directly.
 */
#include "symbol_table.h"

#include "example_module.h"
#include "listing_scan.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using K = SymbolKind;

// Flattens the table to tuples in the order of table.symbols, so that one comparison covers names,
// kinds, addresses and order. The listing line and the kind's text are left out and are checked
// through find().
std::vector<std::tuple<std::string, SymbolKind, std::uint32_t>> namesOf(const SymbolTable& table)
{
    std::vector<std::tuple<std::string, SymbolKind, std::uint32_t>> names;
    for (const Symbol& symbol : table.symbols)
        names.emplace_back(symbol.name, symbol.kind, symbol.address);
    return names;
}

TEST(SymbolTable, TheDemoListingsNamesKindsAndAddresses)
{
    const ExampleModule demo("demo");
    ASSERT_TRUE(demo.symbols.found);
    EXPECT_TRUE(demo.symbols.unread.empty());
    EXPECT_EQ(demo.symbols.problemText(), "");
    using Row = std::tuple<std::string, SymbolKind, std::uint32_t>;
    EXPECT_EQ(namesOf(demo.symbols),
              (std::vector<Row>{{"main", K::ModuleBody, 0xE000},
                                {"Delay", K::Procedure, 0xE032},
                                {"NextPattern", K::Procedure, 0xE03C},
                                {"loop", K::Label, 0xE018},
                                {"Counter", K::Variable, 0xF600},
                                {"Pattern", K::Variable, 0xF602}}));
    // The lines they stand on in the listing.
    ASSERT_NE(demo.symbols.find("Pattern"), nullptr);
    EXPECT_EQ(demo.symbols.find("Pattern")->listingLine, 54u);
    EXPECT_EQ(demo.symbols.find("Pattern")->kindText, "VAR");
    // Names are matched with their case: "pattern" does not find "Pattern".
    EXPECT_EQ(demo.symbols.find("pattern"), nullptr);
}

TEST(SymbolTable, TheFaultsListingsVariablesAndLabels)
{
    const ExampleModule faults("faults");
    EXPECT_TRUE(faults.symbols.unread.empty());
    ASSERT_EQ(faults.symbols.symbols.size(), 12u);
    EXPECT_EQ(faults.symbols.find("Deep")->kind, K::Procedure);
    EXPECT_EQ(faults.symbols.find("inRange")->kind, K::Label);
    EXPECT_EQ(faults.symbols.find("inRange")->address, 0xE048u);
    EXPECT_EQ(faults.symbols.find("Table")->kind, K::Variable);
    EXPECT_EQ(faults.symbols.find("Table")->address, 0xF610u);
}

TEST(SymbolTable, AListingWithoutOneSaysSo)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "symbol_table_test_no_table.lst").string();
    {
        // The stream lives only in this block: its destructor flushes and closes the file before
        // ListingScan::read opens it.
        std::ofstream listing(path);
        listing << "   \\0E000 : E000 MOV R0,#0   ;@ 3\n";
    }
    const ListingScan scan = ListingScan::read(path);
    // The checks below use the scan alone, so the file can go first and is not left behind when
    // one of them fails.
    std::filesystem::remove(path);
    EXPECT_EQ(scan.addressCount(), 1u);
    EXPECT_FALSE(scan.symbolTableTitleLine());
    const SymbolTable table = readSymbolTable(scan);
    EXPECT_FALSE(table.found);
    EXPECT_TRUE(table.symbols.empty());
    EXPECT_EQ(table.problemText(), "The listing has no symbol table");
}

TEST(SymbolTable, TheScanKeepsTheLinesAfterTheTitleInTheSamePass)
{
    const ExampleModule demo("demo");
    EXPECT_EQ(demo.scan.symbolTableTitleLine(), 46u);
    EXPECT_FALSE(demo.scan.symbolTableCut());
    // The addresses before the title are read as before.
    EXPECT_EQ(demo.scan.mainStartAddr(), "0E000");
    // The searched line is 35 characters long with its line break, so finding it at size - 35
    // means that the kept text ends with exactly this line.
    EXPECT_EQ(demo.scan.symbolTableText().rfind("  Pattern       VAR         0F602h\n"),
              demo.scan.symbolTableText().size() - 35);
}

TEST(SymbolTable, AnOverlongTableIsCutAndSaysSo)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "symbol_table_test_long_table.lst").string();
    {
        std::ofstream listing(path);
        listing << "Symboltabelle\n  Counter       VAR         0F600h\n";
        const std::string filler(99, 'x');
        // A filler line has 100 bytes with its line break. The division drops at most 99 bytes and
        // the ten extra lines add 1000, so the filler alone passes the limit by more than 900
        // bytes.
        for (std::size_t k = 0; k < ListingScan::kSymbolTableLimit / 100 + 10; ++k)
            listing << filler << '\n';
    }
    const ListingScan scan = ListingScan::read(path);
    std::filesystem::remove(path);
    // Reaching the limit is no read failure: the scan stays usable and reports the cut separately.
    EXPECT_FALSE(scan.failure());
    EXPECT_TRUE(scan.symbolTableCut());
    EXPECT_LE(scan.symbolTableText().size(), ListingScan::kSymbolTableLimit);
    const SymbolTable table = readSymbolTable(scan);
    ASSERT_EQ(table.symbols.size(), 1u);
    EXPECT_EQ(table.symbols[0].listingLine, 2u);
    ASSERT_FALSE(table.unread.empty());
    EXPECT_EQ(table.unread.back().listingLine, 0u);
    EXPECT_EQ(table.unread.back().why,
              "the symbol table is longer than any of its kind; its rest was not read");
}

TEST(SymbolTable, UnreadableLinesAreKeptBesideWhatWasRead)
{
    const SymbolTable table = readSymbolTable("\n"
                                              "  Name          Art         Adresse\n"
                                              "   \\0E000 : main:\n"
                                              "   \\0XYZ0 : broken:\n"
                                              "  Counter       VAR         0F600h\n"
                                              "  Count er      VAR         0F600h\n"
                                              "  Speed         VAR         fast\n"
                                              "  Init          PROC        0E100h\n"
                                              "  Limit         CONST       0064h\n"
                                              "  Port          SFR         0FFC0h\n"
                                              "   \\0E800 : count                 ;@ 0",
                                              10);
    using Row = std::tuple<std::string, SymbolKind, std::uint32_t>;
    EXPECT_EQ(namesOf(table), (std::vector<Row>{{"main", K::Label, 0xE000},
                                                {"Counter", K::Variable, 0xF600},
                                                {"Init", K::Procedure, 0xE100},
                                                {"Limit", K::Constant, 0x64},
                                                {"Port", K::Other, 0xFFC0}}));
    ASSERT_EQ(table.unread.size(), 4u);
    EXPECT_EQ(table.unread[0].listingLine, 13u);
    EXPECT_EQ(table.unread[0].text, "   \\0XYZ0 : broken:");
    EXPECT_EQ(table.unread[0].why, "no address before the colon");
    EXPECT_EQ(table.unread[1].why, "not a name, a kind and an address");
    EXPECT_EQ(table.unread[2].why, "not a hex address: fast");
    EXPECT_EQ(table.unread[3].why, "no label name ended by a colon after the address");
    EXPECT_EQ(table.problemText(), "4 lines of the symbol table could not be read");
    // A kind without its own SymbolKind becomes Other, and its word from the listing is kept.
    EXPECT_EQ(table.find("Port")->kindText, "SFR");
}

struct NameCase
{
    const char* name;
    std::uint32_t address;
    NameScope scope;
    const char* text; // "" for no name
};

class NameOfAddress : public testing::TestWithParam<NameCase>
{
};

TEST_P(NameOfAddress, NamesTheDemosAddresses)
{
    // Static, so the demo is loaded once and shared by the rows that run in the same process;
    // const keeps one row from changing it for the next.
    static const ExampleModule demo("demo");
    const std::optional<AddressName> name =
        nameOfAddress(demo.symbols, GetParam().address, GetParam().scope);
    EXPECT_EQ(name ? name->text() : std::string(), GetParam().text);
}

// Offsets are hex without a prefix. E01A lies 2 past loop (E018), but when only procedures count,
// the nearest is main at E000, which gives main+1A. Exact takes variables as well as code, yet
// gives nothing for E03E, 2 past NextPattern.
INSTANTIATE_TEST_SUITE_P(
    Demo, NameOfAddress,
    testing::Values(NameCase{"ProcedureStart", 0xE032, NameScope::Code, "Delay"},
                    NameCase{"InsideProcedure", 0xE036, NameScope::Code, "Delay+4"},
                    NameCase{"LabelIsNearestCode", 0xE01A, NameScope::Code, "loop+2"},
                    NameCase{"ProceduresPassOverLabels", 0xE01A, NameScope::Procedures, "main+1A"},
                    NameCase{"BelowEverySymbol", 0x100, NameScope::Code, ""},
                    NameCase{"ExactVariable", 0xF602, NameScope::Exact, "Pattern"},
                    NameCase{"ExactCode", 0xE03C, NameScope::Exact, "NextPattern"},
                    NameCase{"ExactNone", 0xE03E, NameScope::Exact, ""}),
    RowName());

} // namespace
