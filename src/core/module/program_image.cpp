#include "program_image.h"

#include "intel_hex_reader.h"

#include <iterator>

void ProgramImage::set(std::uint32_t address, std::uint8_t value)
{
    address &= 0xFFFFFF;
    // The run that holds the address or ends just before it.
    auto at = m_runs.upper_bound(address);
    if (at != m_runs.begin()) {
        auto before = std::prev(at);
        const std::uint32_t end = before->first + static_cast<std::uint32_t>(before->second.size());
        if (address < end) {
            before->second[address - before->first] = value;
            return;
        }
        if (address == end) {
            before->second.push_back(value);
            // Join the run that now touches it.
            if (at != m_runs.end() && at->first == address + 1) {
                before->second.insert(before->second.end(), at->second.begin(), at->second.end());
                m_runs.erase(at);
            }
            return;
        }
    }
    if (at != m_runs.end() && at->first == address + 1) {
        std::vector<std::uint8_t> joined{value};
        joined.insert(joined.end(), at->second.begin(), at->second.end());
        m_runs.erase(at);
        m_runs.emplace(address, std::move(joined));
        return;
    }
    m_runs.emplace(address, std::vector<std::uint8_t>{value});
}

std::optional<std::uint8_t> ProgramImage::byteAt(std::uint32_t address) const
{
    auto at = m_runs.upper_bound(address);
    if (at == m_runs.begin())
        return std::nullopt;
    --at;
    const std::uint32_t offset = address - at->first;
    if (offset >= at->second.size())
        return std::nullopt;
    return at->second[offset];
}

std::vector<std::uint8_t> ProgramImage::bytesFrom(std::uint32_t address, std::size_t count) const
{
    auto at = m_runs.upper_bound(address);
    if (at == m_runs.begin())
        return {};
    --at;
    const std::uint32_t offset = address - at->first;
    if (offset >= at->second.size())
        return {};
    const std::size_t available = at->second.size() - offset;
    const auto first = at->second.begin() + offset;
    return {first, first + static_cast<std::ptrdiff_t>(count < available ? count : available)};
}

std::vector<ProgramImage::Range> ProgramImage::ranges() const
{
    std::vector<Range> result;
    result.reserve(m_runs.size());
    for (const auto& [begin, bytes] : m_runs)
        result.push_back({begin, begin + static_cast<std::uint32_t>(bytes.size())});
    return result;
}

ProgramImageReading readProgramImage(std::string_view text)
{
    ProgramImageReading reading;
    IntelHexReader reader;
    HexAddressing addressing;
    int line = 1;
    for (const char c : text) {
        if (c == '\n')
            ++line;
        switch (reader.feed(static_cast<std::uint8_t>(c))) {
        case IntelHexReader::Status::NeedMore:
            continue;
        case IntelHexReader::Status::Error:
            reading.error = "line " + std::to_string(line) + ": " + reader.error();
            return reading;
        case IntelHexReader::Status::Record:
            break;
        }
        const HexRecord& record = reader.record();
        if (record.type == HexRecord::kEndOfFile)
            return reading;
        if (!addressing.apply(record)) {
            reading.error = "line " + std::to_string(line) + ": an address beyond 16 MB";
            return reading;
        }
        if (record.type != HexRecord::kData)
            continue;
        for (std::size_t i = 0; i < record.data.size(); ++i)
            reading.image.set(addressing.addressOf(record.offset, i), record.data[i]);
    }
    reading.error = "no end-of-file record";
    return reading;
}
