#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One Intel HEX record, decoded and checked.
struct HexRecord
{
    static constexpr std::uint8_t kData = 0x00;
    static constexpr std::uint8_t kEndOfFile = 0x01;
    static constexpr std::uint8_t kExtendedSegmentAddress = 0x02;
    static constexpr std::uint8_t kStartSegmentAddress = 0x03;
    static constexpr std::uint8_t kExtendedLinearAddress = 0x04;
    static constexpr std::uint8_t kStartLinearAddress = 0x05;

    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> data;
};

// Reads Intel HEX records from a stream of characters that need not have
// line ends: each record is ":" followed by exactly 2 x (5 + length) hex
// digits, where length is the record's first byte, so the length field alone
// says where a record ends. Fed one character at a time, in pieces of any size.
//
// CR and LF between records are skipped. Anything else outside a record, a
// non-hex digit inside one, a wrong checksum, a record type other than 00 to
// 05, or a length that does not fit the type is an error; the reader then
// stays in error until reset().
class IntelHexReader
{
public:
    enum class Status { NeedMore, Record, Error };

    Status feed(std::uint8_t character);
    void reset();

    // The record just completed (valid after feed() returned Record).
    const HexRecord& record() const { return m_record; }
    // Why the reader stopped (valid after feed() returned Error).
    const std::string& error() const { return m_error; }
    // The characters of the record being read or just completed or failed.
    const std::string& text() const { return m_text; }

private:
    Status fail(std::string why);
    Status finishRecord();

    bool m_inRecord = false;
    bool m_failed = false;
    std::string m_text;
    std::size_t m_expectedDigits = 0; // known once the length field is in
    HexRecord m_record;
    std::string m_error;
};

// Where the data records of an image land: the base that the address records
// (02: segment x 16, 04: upper 16 bits) set, plus the record's 16-bit offset,
// which wraps within its 64 KB window. Addresses beyond 16 MB are refused.
class HexAddressing
{
public:
    // Applies an address record; false when it names memory beyond 16 MB.
    bool apply(const HexRecord& record);
    // Address of data byte `index` of a data record at `offset`.
    std::uint32_t addressOf(std::uint16_t offset, std::size_t index) const;
    void reset() { m_base = 0; }

private:
    std::uint32_t m_base = 0;
};
