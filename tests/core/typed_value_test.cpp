/*
 * Checks how raw target bytes become readable text: a value in the notation of its type, and the
 * same bytes in hex. The table-driven cases give readTyped every byte a type needs; later tests
 * cover absent bytes, types chosen by size alone, and arrays. An array's own reading shows only
 * its bounds, so arrayElements first yields an index, address and type per element, and each
 * element is then read by itself. readTyped takes the lower address first while a dump has each
 * word high byte first, so DumpedMemory stands between them.
 */
#include "typed_value.h"

#include "row_name.h"
#include "target_memory.h"

#include <gtest/gtest.h>

namespace {

using Kind = VariableType::Kind;

struct ReadingCase
{
    const char* name;
    VariableType type;
    std::vector<std::uint8_t> bytes; // in memory order
    const char* value;
    // High byte first within each value, so the reverse of `bytes`: 08 4C 01 00 gives 00014C08.
    const char* hex;
};

class TypedReadingOf : public testing::TestWithParam<ReadingCase>
{
};

TEST_P(TypedReadingOf, GivesTheTypesReadingAndHex)
{
    const TypedReading reading = readTyped(GetParam().type, GetParam().bytes);
    EXPECT_EQ(reading.value, GetParam().value);
    EXPECT_EQ(reading.hex, GetParam().hex);
    EXPECT_TRUE(reading.complete);
}

// Both bounds are inclusive: 0 to 7 makes eight elements.
VariableType arrayOf(Kind element, std::int64_t low, std::int64_t high)
{
    VariableType type;
    type.kind = Kind::Array;
    type.low = low;
    type.high = high;
    type.element.push_back(basicType(element));
    return type;
}

// The bytes 09 80 form the word 8009h, whose set bits are 0, 3 and 15. A Boolean byte other than 0
// or 1 counts as TRUE but keeps its number visible. Array hex is grouped by words whatever the
// element type: 'a' and 'b' (61h, 62h) pair up as 6261, and the odd third byte stands alone as 63.
INSTANTIATE_TEST_SUITE_P(
    Types, TypedReadingOf,
    testing::Values(
        ReadingCase{"CardinalLowByteFirst", basicType(Kind::Cardinal), {0x11, 0x00}, "17", "0011"},
        ReadingCase{"CardinalTop", basicType(Kind::Cardinal), {0xFF, 0xFF}, "65535", "FFFF"},
        ReadingCase{"IntegerNegative", basicType(Kind::Integer), {0xFF, 0xFF}, "-1", "FFFF"},
        ReadingCase{"IntegerLowest", basicType(Kind::Integer), {0x00, 0x80}, "-32768", "8000"},
        ReadingCase{"BooleanTrue", basicType(Kind::Boolean), {0x01}, "TRUE", "01"},
        ReadingCase{"BooleanFalse", basicType(Kind::Boolean), {0x00}, "FALSE", "00"},
        ReadingCase{"BooleanOther", basicType(Kind::Boolean), {0x05}, "TRUE (5)", "05"},
        ReadingCase{"Char", basicType(Kind::Char), {0x41}, "'A'", "41"},
        ReadingCase{"CharNotPrintable", basicType(Kind::Char), {0x0D}, "CHR(13)", "0D"},
        ReadingCase{"Byte", basicType(Kind::Byte), {0xC8}, "200", "C8"},
        ReadingCase{"Bitset", basicType(Kind::Bitset), {0x09, 0x80}, "{0,3,15}", "8009"},
        ReadingCase{"BitsetEmpty", basicType(Kind::Bitset), {0x00, 0x00}, "{}", "0000"},
        // 85000 = 00014C08h: the low word 4C08 at the lower address.
        ReadingCase{"LongCardLowWordFirst", basicType(Kind::LongCard), {0x08, 0x4C, 0x01, 0x00},
                    "85000", "00014C08"},
        ReadingCase{"LongIntNegative", basicType(Kind::LongInt), {0xFE, 0xFF, 0xFF, 0xFF}, "-2",
                    "FFFFFFFE"},
        ReadingCase{"UnknownIsAWord", VariableType{}, {0x34, 0x12}, "1234", "1234"},
        ReadingCase{"ArraySummary", arrayOf(Kind::Cardinal, 0, 1), {0x01, 0x00, 0x04, 0x00},
                    "ARRAY [0..1]", "0001 0004"},
        ReadingCase{"ArrayOfChar", arrayOf(Kind::Char, 1, 3), {'a', 'b', 'c'}, "ARRAY [1..3]",
                    "6261 63"}),
    RowName());

// One absent byte leaves the whole value unknown, yet the hex keeps the half that is there. A byte
// may be absent as nullopt or because the sequence ends early.
TEST(TypedReadingOf, MissingBytesReadAsUnknown)
{
    const std::vector<std::optional<std::uint8_t>> bytes{0x12, std::nullopt};
    const TypedReading reading = readTyped(basicType(Kind::Cardinal), bytes);
    EXPECT_EQ(reading.value, "?");
    EXPECT_EQ(reading.hex, "??12");
    EXPECT_FALSE(reading.complete);
    EXPECT_FALSE(readTyped(basicType(Kind::LongInt), std::vector<std::uint8_t>{1, 2}).complete);
    // The placeholder's width comes from the type, since the sequence is empty.
    EXPECT_EQ(readTyped(basicType(Kind::Char), std::vector<std::uint8_t>{}).hex, "??");
}

// A size carries no sign, so FFh is 255 and not -1. The long's bytes 0, 0, 1, 0 make 00010000h,
// which is 65536.
TEST(TypedReadingOf, WatchesByAddressAreUnsigned)
{
    EXPECT_EQ(readTyped(typeOfSize(WatchSize::Byte), std::vector<std::uint8_t>{0xFF}).value, "255");
    EXPECT_EQ(readTyped(typeOfSize(WatchSize::Word), std::vector<std::uint8_t>{0xFF, 0xFF}).value,
              "65535");
    EXPECT_EQ(readTyped(typeOfSize(WatchSize::Long), std::vector<std::uint8_t>{0, 0, 1, 0}).value,
              "65536");
    EXPECT_EQ(typeOfSize(WatchSize::Long).size(), 4u);
}

// The faults example's table of squares as the monitor dumps it at F610:
// each word high byte first.
TEST(TypedReadingOf, ArrayElementsFromADump)
{
    std::array<std::uint8_t, kDumpBytes> dump{};
    for (std::uint8_t k = 0; k < 8; ++k) {
        dump[2 * k] = 0x00;                              // high byte
        dump[2 * k + 1] = static_cast<std::uint8_t>(k * k); // low byte
    }
    DumpedMemory memory;
    // The square 49 lies in dump[15] but must come back as the byte at F61Eh, the lower address of
    // its word.
    memory.add(0xF610, dump);
    const VariableType table = arrayOf(Kind::Cardinal, 0, 7);
    const std::vector<ArrayElement> elements = arrayElements(table, 0xF610);
    ASSERT_EQ(elements.size(), 8u);
    EXPECT_EQ(elements[7].index, "[7]");
    EXPECT_EQ(elements[7].address, 0xF61Eu);
    std::vector<std::string> values;
    for (const ArrayElement& element : elements)
        values.push_back(readTyped(*element.type, memory.bytes(element.address, 2)).value);
    EXPECT_EQ(values, (std::vector<std::string>{"0", "1", "4", "9", "16", "25", "36", "49"}));

    VariableType nested;
    nested.kind = Kind::Array;
    nested.low = 1;
    nested.high = 2;
    nested.element.push_back(arrayOf(Kind::Integer, 0, 3));
    const std::vector<ArrayElement> rows = arrayElements(nested, 0xF610);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].index, "[2]");
    // Each row holds four two-byte integers, so row 2 starts 8 bytes on. Offsets count from the
    // low bound, here 1, not from zero.
    EXPECT_EQ(rows[1].address, 0xF618u);
    EXPECT_EQ(arrayElements(*rows[1].type, rows[1].address)[1].address, 0xF61Au);
    EXPECT_TRUE(arrayElements(basicType(Kind::Cardinal), 0).empty());
}

} // namespace
