/*
 * Checks the conversions between numbers and hex text in both directions. HexToInt runs over a
 * table of named cases, while the functions that write text are checked on literal values. The
 * last test joins the two: text written from a positive number has to read back as the same
 * number.
 */
#include "hex_text.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <string>

namespace {

struct HexToIntCase
{
    const char* name;
    std::string text;
    std::int32_t value;
    // GoogleTest finds this overload through the argument's type, so a failing case prints its
    // name instead of the struct's raw bytes.
    friend void PrintTo(const HexToIntCase& row, std::ostream* out) { *out << row.name; }
};

class HexToIntTest : public testing::TestWithParam<HexToIntCase>
{
};

TEST_P(HexToIntTest, ReadsEveryHexDigitAndSkipsTheRest)
{
    EXPECT_EQ(HexToInt(GetParam().text), GetParam().value) << "text '" << GetParam().text << "'";
}

// Characters that are no hex digits add nothing: "1Z2" gives 0x12 and "-5" gives 5. Each digit
// shifts the value by four bits, so eight fill the 32 and FFFFFFFF reads as -1, while in
// "10000000F" the leading 1 is pushed out and F remains. The NonAscii text is two literals because
// the hex escape would otherwise take the 1 as a digit of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexToIntTest,
    testing::Values(HexToIntCase{"Empty", "", 0}, HexToIntCase{"NoDigits", "xyz", 0},
                    HexToIntCase{"Minus", "-", 0}, HexToIntCase{"LeadingZeros", "00E000", 0xE000},
                    HexToIntCase{"LowerCase", "e7e0", 0xE7E0},
                    HexToIntCase{"UpperCase", "E7E0", 0xE7E0},
                    HexToIntCase{"SuffixH", "E000h", 0xE000},
                    HexToIntCase{"Blank", "12 34", 0x1234}, HexToIntCase{"Prefix0x", "0x1F", 0x1F},
                    HexToIntCase{"NoSign", "-5", 5}, HexToIntCase{"Colon", "0E0008:", 0xE0008},
                    HexToIntCase{"LetterG", "G", 0}, HexToIntCase{"LetterP", "P", 0},
                    HexToIntCase{"LetterZ", "1Z2", 0x12}, HexToIntCase{"AllOnes", "FFFFFFFF", -1},
                    HexToIntCase{"Largest", "7FFFFFFF", 0x7FFFFFFF},
                    HexToIntCase{"NinthDigitShiftsOut", "10000000F", 0xF},
                    HexToIntCase{"NonAscii",
                                 "\xC3\xA4"
                                 "1",
                                 1}),
    RowName());

TEST(IntToHexText, WritesUpperCaseWithoutLeadingZeros)
{
    EXPECT_EQ(IntToHexText(0), "");
    EXPECT_EQ(IntToHexText(-1), "");
    EXPECT_EQ(IntToHexText(INT32_MIN), "");
    EXPECT_EQ(IntToHexText(1), "1");
    EXPECT_EQ(IntToHexText(255), "FF");
    EXPECT_EQ(IntToHexText(0xE000), "E000");
    EXPECT_EQ(IntToHexText(0x7FFFFFFF), "7FFFFFFF");
}

TEST(ByteToHex, WritesExactlyTwoDigits)
{
    EXPECT_EQ(ByteToHex(0), "00");
    EXPECT_EQ(ByteToHex(10), "0A");
    EXPECT_EQ(ByteToHex(0xB7), "B7");
    EXPECT_EQ(ByteToHex(255), "FF");
}

TEST(HexBytes, TwoDigitsEachWithOneSpaceBetween)
{
    EXPECT_EQ(hexBytes({}), "");
    const std::uint8_t bytes[] = {0x00, 0x7F, 0xFF};
    EXPECT_EQ(hexBytes(bytes), "00 7F FF");
}

// Zero and negative numbers are written as empty text, which reads back as 0, so only zero and the
// positive numbers survive the trip. The stride counts in 64 bits because its last step goes past
// the 32-bit range.
TEST(HexText, RoundTripGivesPositiveNumbersBackAndZeroForTheRest)
{
    // Every bit position and digit pattern, plus a stride through the range.
    for (std::int64_t n = 1; n <= 0x7FFFFFFF; n = n * 3 + 7)
        ASSERT_EQ(HexToInt(IntToHexText(static_cast<std::int32_t>(n))), n);
    // Shift 30 is the last that stays positive. The sum n - 1 + n sets that bit and all below it,
    // and in this order it stays in range: 0x3FFFFFFF + 0x40000000 is 0x7FFFFFFF, where n + n
    // first would overflow.
    for (int shift = 0; shift < 31; ++shift) {
        const auto n = static_cast<std::int32_t>(1u << shift);
        ASSERT_EQ(HexToInt(IntToHexText(n)), n);
        ASSERT_EQ(HexToInt(IntToHexText(n - 1 + n)), n - 1 + n);
    }
    for (const std::int32_t n : {0, -1, -0xE000, INT32_MIN})
        EXPECT_EQ(HexToInt(IntToHexText(n)), 0);
}

} // namespace
