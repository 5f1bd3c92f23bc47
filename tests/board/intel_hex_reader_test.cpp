/*
 * Checks the byte-by-byte parsing of Intel HEX text and the turning of record offsets into full
 * addresses. Most parser tests go through one helper that feeds a text to a fresh reader, gathers
 * the finished records and stops at the first error. The test of the lasting error state feeds
 * single characters itself, since the helper would stop too early. The addressing test needs no
 * parser: it builds base records by hand, and their order matters because the later base replaces
 * the earlier one.
 */
#include "board_test_support.h"
#include "intel_hex_reader.h"

namespace {

struct ReaderResult
{
    std::vector<HexRecord> records;
    std::string error;
};

ReaderResult readAll(const std::string& text)
{
    IntelHexReader reader;
    ReaderResult result;
    for (const char c : text) {
        const auto status = reader.feed(static_cast<std::uint8_t>(c));
        if (status == IntelHexReader::Status::Record)
            result.records.push_back(reader.record());
        if (status == IntelHexReader::Status::Error) {
            result.error = reader.error();
            break;
        }
    }
    return result;
}

TEST(IntelHexReader, RecordsWithoutLineEndsAreSplitByTheirLength)
{
    // The length byte 03 announces three data bytes, so the record is complete at 1E without a
    // line end. 03+00+30+00+02+33+7A is E2h, and adding 1E gives 100h, whose zero low byte makes
    // the checksum right.
    const auto result = readAll(":0300300002337A1E:00000001FF");
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.records[0].type, HexRecord::kData);
    EXPECT_EQ(result.records[0].offset, 0x0030);
    EXPECT_THAT(result.records[0].data, BytesAre(Bytes{0x02, 0x33, 0x7A}));
    EXPECT_EQ(result.records[1].type, HexRecord::kEndOfFile);
}

TEST(IntelHexReader, LowerCaseDigitsAndLineEndsBetweenRecordsAreAccepted)
{
    const auto result = readAll(":0300300002337a1e\r\n:00000001ff\n");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.records.size(), 2u);
}

struct BadRecord
{
    const char* name;
    const char* text;
    const char* error;
    friend void PrintTo(const BadRecord& row, std::ostream* out) { *out << row.name; }
};

class IntelHexReaderErrors : public testing::TestWithParam<BadRecord>
{
};

TEST_P(IntelHexReaderErrors, StopsWithAReason)
{
    const auto result = readAll(GetParam().text);
    EXPECT_THAT(result.error, testing::HasSubstr(GetParam().error));
}

// The last three texts carry correct checksums, such as 06+FA = 100h, so only their type or length
// can cause the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexReaderErrors,
    testing::Values(BadRecord{"Checksum", ":0300300002337A1F", "checksum wrong"},
                    BadRecord{"NoColon", "0300300002337A1E", "where a record should start"},
                    BadRecord{"NonHexDigit", ":03003G0002337A1E", "inside a record"},
                    BadRecord{"UnknownType", ":00000006FA", "type 06h unknown"},
                    BadRecord{"EndOfFileWithData", ":01000001AA54", "type 01h with 1 data bytes"},
                    BadRecord{"ShortAddressRecord", ":0100000400FB", "type 04h with 1"}),
    RowName());

TEST(IntelHexReader, StaysInErrorUntilReset)
{
    IntelHexReader reader;
    EXPECT_EQ(reader.feed('x'), IntelHexReader::Status::Error);
    EXPECT_EQ(reader.feed(':'), IntelHexReader::Status::Error);
    reader.reset();
    EXPECT_EQ(reader.feed(':'), IntelHexReader::Status::NeedMore);
}

TEST(HexAddressing, SegmentAndLinearBases)
{
    // Segment 1234h times 16 is 12340h, plus 5 is 12345h. Linear 00FFh forms the upper half:
    // FF0000h + E000h + 2 = FFE002h.
    HexAddressing addressing;
    EXPECT_TRUE(addressing.apply({HexRecord::kExtendedSegmentAddress, 0, {0x12, 0x34}}));
    EXPECT_EQ(addressing.addressOf(0x0005, 0), 0x12345u);
    EXPECT_EQ(addressing.addressOf(0xFFFF, 1), 0x12340u); // the offset wraps in its window
    EXPECT_TRUE(addressing.apply({HexRecord::kExtendedLinearAddress, 0, {0x00, 0xFF}}));
    EXPECT_EQ(addressing.addressOf(0xE000, 2), 0xFFE002u);
    // This base would be 1000000h, just past 16 MB.
    EXPECT_FALSE(addressing.apply({HexRecord::kExtendedLinearAddress, 0, {0x01, 0x00}}));
}

} // namespace
