#include "intel_hex_reader.h"

#include "hex_text.h"

#include <utility>

namespace {

std::uint8_t byteOfDigits(const std::string& text, std::size_t firstDigit)
{
    const auto high = hexDigitValue(text[firstDigit]);
    const auto low = hexDigitValue(text[firstDigit + 1]);
    return static_cast<std::uint8_t>(high << 4 | low);
}

// Data length each record type must have (-1: any).
int requiredLength(std::uint8_t type)
{
    switch (type) {
    case HexRecord::kData:
        return -1;
    case HexRecord::kEndOfFile:
        return 0;
    case HexRecord::kExtendedSegmentAddress:
    case HexRecord::kExtendedLinearAddress:
        return 2;
    case HexRecord::kStartSegmentAddress:
    case HexRecord::kStartLinearAddress:
        return 4;
    default:
        return -2;
    }
}

} // namespace

IntelHexReader::Status IntelHexReader::feed(std::uint8_t character)
{
    if (m_failed)
        return Status::Error;

    if (!m_inRecord) {
        if (character == '\r' || character == '\n')
            return Status::NeedMore;
        m_text.assign(1, static_cast<char>(character));
        if (character != ':')
            return fail("byte " + ByteToHex(character) + "h where a record should start");
        m_inRecord = true;
        m_expectedDigits = 0;
        return Status::NeedMore;
    }

    m_text.push_back(static_cast<char>(character));
    if (hexDigitValue(static_cast<char>(character)) < 0)
        return fail("byte " + ByteToHex(character) + "h inside a record");

    const std::size_t digits = m_text.size() - 1;
    if (digits == 2) // the length field: 1 length + 2 offset + 1 type + data + 1 checksum
        m_expectedDigits = 2 * (5 + static_cast<std::size_t>(byteOfDigits(m_text, 1)));
    if (m_expectedDigits == 0 || digits < m_expectedDigits)
        return Status::NeedMore;
    return finishRecord();
}

IntelHexReader::Status IntelHexReader::finishRecord()
{
    m_inRecord = false;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_expectedDigits / 2);
    for (std::size_t i = 1; i < m_text.size(); i += 2)
        bytes.push_back(byteOfDigits(m_text, i));

    unsigned sum = 0;
    for (const auto b : bytes)
        sum += b;
    if ((sum & 0xFF) != 0)
        return fail("checksum wrong");

    const std::uint8_t length = bytes[0];
    m_record.offset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    m_record.type = bytes[3];
    m_record.data.assign(bytes.begin() + 4, bytes.begin() + 4 + length);

    const int required = requiredLength(m_record.type);
    if (required == -2)
        return fail("record type " + ByteToHex(m_record.type) + "h unknown");
    if (required >= 0 && required != length)
        return fail("record type " + ByteToHex(m_record.type) + "h with " + std::to_string(length) +
                    " data bytes");
    return Status::Record;
}

IntelHexReader::Status IntelHexReader::fail(std::string why)
{
    m_failed = true;
    m_inRecord = false;
    m_error = std::move(why);
    return Status::Error;
}

void IntelHexReader::reset()
{
    m_inRecord = false;
    m_failed = false;
    m_text.clear();
    m_expectedDigits = 0;
    m_record = {};
    m_error.clear();
}

bool HexAddressing::apply(const HexRecord& record)
{
    const auto value = static_cast<std::uint32_t>(
        record.data.size() >= 2 ? record.data[0] << 8 | record.data[1] : 0);
    if (record.type == HexRecord::kExtendedSegmentAddress) {
        m_base = value << 4; // at most FFFF0h: always inside 16 MB
        return true;
    }
    if (record.type == HexRecord::kExtendedLinearAddress) {
        if (value > 0xFF)
            return false;
        m_base = value << 16;
        return true;
    }
    return true;
}

std::uint32_t HexAddressing::addressOf(std::uint16_t offset, std::size_t index) const
{
    const auto inWindow = static_cast<std::uint32_t>((offset + index) & 0xFFFF);
    return (m_base + inWindow) & 0xFFFFFF;
}
