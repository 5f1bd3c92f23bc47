// The watches panel drawing each type's reading from the dumps a snapshot
// holds, and what it says where the listing or a type is not known.
#include "virtual_clock.h"
#include "virtual_host.h"
#include "watches_panel.h"

#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Strange is declared nowhere in this module, so Odd supplies the case of a type the panel cannot
// resolve. Row is indexed from 1 here, while the tests address its elements from 0.
constexpr const char* kSource = R"(MODULE Types;
VAR
  Count  : CARDINAL;
  Delta  : INTEGER;
  Ready  : BOOLEAN;
  Letter : CHAR;
  Flags  : BITSET;
  Big    : LONGINT;
  Huge   : LONGCARD;
  Row    : ARRAY [1..3] OF INTEGER;
  Odd    : Strange;
BEGIN
END Types.
)";

// These addresses must agree with the layout of kMemory, whose first byte stands for F600: Big at
// 0F608h is offset 8, Row at 0F610h offset 16. Ready and Letter share the word at F604, one byte
// each.
constexpr const char* kSymbols = R"(
  Name          Art         Adresse
   \0E000 : main:
  Count         VAR         0F600h
  Delta         VAR         0F602h
  Ready         VAR         0F604h
  Letter        VAR         0F605h
  Flags         VAR         0F606h
  Big           VAR         0F608h
  Huge          VAR         0F60Ch
  Row           VAR         0F610h
  Odd           VAR         0F616h
)";

// The bytes from F600 in memory order.
constexpr std::array<std::uint8_t, 32> kMemory{
    0xFF, 0xFF,                         // Count
    0xFF, 0xFF,                         // Delta
    0x01,                               // Ready
    0x41,                               // Letter
    0x09, 0x00,                         // Flags
    0xFE, 0xFF, 0xFF, 0xFF,             // Big
    0x08, 0x4C, 0x01, 0x00,             // Huge
    0xFB, 0xFF, 0x07, 0x00, 0x00, 0x80, // Row
    0x34, 0x12,                         // Odd
};

// A reading of the 32 bytes from F600 as the board sends them: each word
// high byte first.
Reading readingOf(const std::array<std::uint8_t, 32>& memory)
{
    // Swapping each pair turns memory order into board order: Flags, stored as 09 00, becomes 00
    // 09, and the word of Ready and Letter, 01 41, becomes 41 01. A byte variable at an even
    // address therefore comes second in its pair.
    Dump dump{};
    for (std::size_t k = 0; k < 32; k += 2) {
        dump[k] = memory[k + 1];
        dump[k + 1] = memory[k];
    }
    Reading reading;
    reading.dump = dump;
    reading.address = 0xF600;
    return reading;
}

struct TypeCase
{
    const char* name;
    // A zero-based index below the watch's row, so child 2 of Row is the element with index 3.
    int child; // -1: the watch itself
    const char* value;
    const char* hex;
};

class WatchesPanelTypes : public testing::TestWithParam<TypeCase>
{
protected:
    void SetUp() override
    {
        // Both halves have to be in the module before moduleChanged: the symbols bring the
        // addresses, the declarations the types. No test on this fixture calls addWatch, so the
        // rows they look up come from this module.
        module.symbols = readSymbolTable(kSymbols, 1);
        module.declarations = readModuleDeclarations(kSource);
        panel.moduleChanged(module);
    }
    QTreeWidgetItem* item(const char* name)
    {
        // Without Qt::MatchRecursive only top-level rows are searched, so array elements have to
        // be reached through child() of their watch.
        const auto found = panel.view()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }

    // The order of these members matters: the host is built on the clock and the panel on the
    // host, and destruction runs the other way.
    VirtualClock clock;
    VirtualHost host{clock};
    ModuleData module;
    WatchesPanel panel{host, nullptr};
};

TEST_P(WatchesPanelTypes, ReadsAsItsType)
{
    SessionSnapshot snapshot;
    // One block covers every watch: it spans F600 to F61F, and the last variable, Odd, ends at
    // F617.
    snapshot.panelMemory.emplace_back(0xF600, readingOf(kMemory));
    panel.draw(snapshot);
    const TypeCase& c = GetParam();
    QTreeWidgetItem* watch = item(c.name);
    ASSERT_NE(watch, nullptr);
    QTreeWidgetItem* shown = c.child < 0 ? watch : watch->child(c.child);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(WatchesPanel::kValue).toStdString(), c.value);
    EXPECT_EQ(shown->text(WatchesPanel::kHex).toStdString(), c.hex);
}

// Count and Delta hold the same bytes, so only the type separates 65535 from -1. Huge is 08 4C 01
// 00 in memory, thus 00014C08, or 65536 + 19464 = 85000. In Flags, 0009 has bits 0 and 3 set.
INSTANTIATE_TEST_SUITE_P(
    EachType, WatchesPanelTypes,
    testing::Values(TypeCase{"Count", -1, "65535", "FFFF"}, TypeCase{"Delta", -1, "-1", "FFFF"},
                    TypeCase{"Ready", -1, "TRUE", "01"}, TypeCase{"Letter", -1, "'A'", "41"},
                    TypeCase{"Flags", -1, "{0,3}", "0009"}, TypeCase{"Big", -1, "-2", "FFFFFFFE"},
                    TypeCase{"Huge", -1, "85000", "00014C08"},
                    TypeCase{"Row", -1, "ARRAY [1..3]", "FFFB 0007 8000"},
                    TypeCase{"Row", 0, "-5", "FFFB"}, TypeCase{"Row", 2, "-32768", "8000"},
                    TypeCase{"Odd", -1, "1234", "1234"}),
    [](const testing::TestParamInfo<TypeCase>& param) {
        // Test names within a suite must be unique, and Row occurs three times: the suffix gives
        // Row, RowElement0 and RowElement2.
        return std::string(param.param.name) +
               (param.param.child < 0 ? "" : "Element" + std::to_string(param.param.child));
    });

// Being a TEST_F, this runs once outside the table of cases and must not call GetParam().
TEST_F(WatchesPanelTypes, AChangedValueIsRedAndBoldAndWhatIsNotKnownIsSaid)
{
    std::array<std::uint8_t, 32> before = kMemory;
    before[2] = 0x00; // Delta was FF00
    SessionSnapshot snapshot;
    Reading reading = readingOf(kMemory);
    // The earlier dump goes through the same byte swap and carries the same address, so the two
    // differ in the low byte of Delta alone; Count serves as the unchanged control.
    reading.before = readingOf(before).dump;
    reading.beforeAddress = 0xF600;
    snapshot.panelMemory.emplace_back(0xF600, reading);
    panel.draw(snapshot);
    EXPECT_EQ(item("Delta")->foreground(WatchesPanel::kValue).color(), Qt::red);
    EXPECT_TRUE(item("Delta")->font(WatchesPanel::kHex).bold());
    EXPECT_FALSE(item("Count")->font(WatchesPanel::kValue).bold());
    const QString note = panel.findChild<QLabel*>("WatchesNote")->text();
    EXPECT_TRUE(note.contains("Type of Odd not known")) << note.toStdString();
    EXPECT_EQ(item("Odd")->text(WatchesPanel::kHex), "1234") << "the word in hex";

    // Nothing read yet: every value unknown.
    panel.draw(SessionSnapshot{});
    // The panel has just shown 65535 here, so this also checks that an old value does not outlive
    // a snapshot without readings.
    EXPECT_EQ(item("Count")->text(WatchesPanel::kValue), "?");
}

TEST(WatchesPanelWithoutSymbols, SaysSoAndWatchesAddresses)
{
    VirtualClock clock;
    VirtualHost host{clock};
    ModuleData module; // a listing without "Symboltabelle"
    // The types are known here but no addresses are, which is why no watch appears.
    module.declarations = readModuleDeclarations(kSource);
    WatchesPanel panel(host, nullptr);
    panel.moduleChanged(module);
    EXPECT_EQ(panel.view()->topLevelItemCount(), 0);
    EXPECT_TRUE(panel.findChild<QLabel*>("WatchesNote")->text().contains("no symbol table"))
        << panel.findChild<QLabel*>("WatchesNote")->text().toStdString();
    EXPECT_FALSE(panel.addWatch("Count", WatchSize::Word)) << "no name is known";
    EXPECT_EQ(host.messages.size(), 1);
    // A bare hexadecimal address needs no symbol. F602 lies two bytes into the block read from
    // F600, where the word is FFFF, and since Count was refused this watch is row 0.
    EXPECT_TRUE(panel.addWatch("F602", WatchSize::Word));
    SessionSnapshot snapshot;
    snapshot.panelMemory.emplace_back(0xF600, readingOf(kMemory));
    panel.draw(snapshot);
    EXPECT_EQ(panel.view()->topLevelItem(0)->text(WatchesPanel::kHex), "FFFF");
}

} // namespace
