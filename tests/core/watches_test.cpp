/*
 * Checks how watches are built and what they say when something about a variable is unknown. A
 * module's watches join the addresses in its symbol table with the types in its declarations, by
 * name. Their ranges decide which dumps to fetch, and readTyped turns the fetched bytes into text.
 * A watch made from a bare address needs neither source.
 */
#include "watches.h"

#include "example_module.h"

#include <gtest/gtest.h>

namespace {

TEST(Watches, TheFaultsVariablesByName)
{
    const ExampleModule faults("faults");
    const std::vector<Watch> watches = moduleWatches(faults.symbols, faults.declarations);
    ASSERT_EQ(watches.size(), 6u);
    EXPECT_EQ(watches[0].name, "Sum");
    EXPECT_EQ(watches[5].name, "Table");
    EXPECT_EQ(watches[5].range(), (AddressRange{0xF610, 16}));
    for (const Watch& watch : watches)
        EXPECT_EQ(watch.problem, "") << watch.name;
    // The four words the faults example leaves after its index check, as
    // the monitor dumps F600: Sum 008C, Mean 0011, Index 0008.
    std::array<std::uint8_t, kDumpBytes> dump{};
    // Odd indexes are the low bytes: dump[1] belongs to the word at F600h, and 008Ch is 140.
    dump[1] = 0x8C;
    dump[3] = 0x11;
    dump[5] = 0x08;
    DumpedMemory memory;
    // The values expected below need a dump that starts at F600h, where Sum fills bytes 0 and 1
    // and Index bytes 4 and 5.
    for (const std::uint32_t start : plannedDumps(std::vector<AddressRange>{watches[0].range(),
                                                                            watches[2].range()}))
        memory.add(start, dump);
    EXPECT_EQ(readTyped(watches[0].type, memory.bytes(watches[0].address, 2)).value, "140");
    EXPECT_EQ(readTyped(watches[2].type, memory.bytes(watches[2].address, 2)).value, "8");
    EXPECT_FALSE(watchOfName(faults.symbols, faults.declarations, "Deeper"));
}

// Speed is declared with a type that cannot be resolved, Ghost has a symbol but no declaration.
// Both stay in the list, each with its own reason.
TEST(Watches, WhatCannotBeKnownIsSaid)
{
    SymbolTable symbols = readSymbolTable("  Speed VAR 0F600h\n  Ghost VAR 0F602h\n", 1);
    const ModuleDeclarations declarations =
        readModuleDeclarations("MODULE M; VAR Speed : Timer.Ticks; BEGIN END M.");
    const std::vector<Watch> watches = moduleWatches(symbols, declarations);
    ASSERT_EQ(watches.size(), 2u);
    EXPECT_EQ(watches[0].problem, "Type of Speed not known (Timer.Ticks): shown as a hex word");
    EXPECT_EQ(watches[1].problem, "Ghost is not declared in the module: shown as a hex word");
    EXPECT_EQ(watches[1].type.size(), 2u);
    EXPECT_EQ(readTyped(watches[1].type, std::vector<std::uint8_t>{0x34, 0x12}).value, "1234");
}

// The name is the address in hex with a leading 0 and a closing h; the size alone sets the range.
TEST(Watches, ByAddress)
{
    const Watch word = watchOfAddress(0xF602, WatchSize::Word);
    EXPECT_EQ(word.name, "0F602h");
    EXPECT_EQ(word.range(), (AddressRange{0xF602, 2}));
    EXPECT_EQ(watchOfAddress(0x1F600, WatchSize::Long).name, "01F600h");
    EXPECT_EQ(watchOfAddress(0x1F600, WatchSize::Long).range().size, 4u);
    EXPECT_EQ(watchOfAddress(0x40, WatchSize::Byte).range().size, 1u);
}

} // namespace
