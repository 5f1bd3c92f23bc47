#include "target_memory.h"

#include <algorithm>
#include <unordered_set>

std::vector<std::uint32_t> plannedDumps(std::span<const AddressRange> ranges)
{
    std::vector<std::uint32_t> starts;
    std::unordered_set<std::uint32_t> planned;
    constexpr std::uint32_t kSpace = kAddressMask + 1;
    for (const AddressRange& range : ranges) {
        if (range.size == 0)
            continue;
        const std::uint32_t size = std::min(range.size, kSpace);
        const std::uint32_t begin = range.begin & kAddressMask;
        // The dumps from the one holding the first byte to the one holding
        // the last, wrapping at the end of the address space.
        const std::uint32_t first = begin & ~(kDumpBytes - 1);
        const std::uint64_t bytes = std::uint64_t{begin - first} + size;
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>((bytes + kDumpBytes - 1) / kDumpBytes, kSpace / kDumpBytes));
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t start = (first + k * kDumpBytes) & kAddressMask;
            if (planned.insert(start).second)
                starts.push_back(start);
        }
    }
    return starts;
}

std::array<std::uint8_t, kDumpBytes> memoryOrder(std::span<const std::uint8_t, kDumpBytes> dump)
{
    std::array<std::uint8_t, kDumpBytes> bytes{};
    for (std::size_t k = 0; k < kDumpBytes; k += 2) {
        bytes[k] = dump[k + 1];
        bytes[k + 1] = dump[k];
    }
    return bytes;
}

void DumpedMemory::add(std::uint32_t start, std::span<const std::uint8_t, kDumpBytes> dump)
{
    const std::array<std::uint8_t, kDumpBytes> bytes = memoryOrder(dump);
    for (std::uint32_t k = 0; k < kDumpBytes; ++k)
        m_bytes[(start + k) & kAddressMask] = bytes[k];
}

std::optional<std::uint8_t> DumpedMemory::byteAt(std::uint32_t address) const
{
    const auto at = m_bytes.find(address & kAddressMask);
    if (at == m_bytes.end())
        return std::nullopt;
    return at->second;
}

std::vector<std::optional<std::uint8_t>> DumpedMemory::bytes(std::uint32_t address,
                                                             std::uint32_t count) const
{
    std::vector<std::optional<std::uint8_t>> result;
    result.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k)
        result.push_back(byteAt(address + k));
    return result;
}

std::optional<std::vector<std::uint8_t>> DumpedMemory::allBytes(std::uint32_t address,
                                                                std::uint32_t count) const
{
    std::vector<std::uint8_t> result;
    result.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::optional<std::uint8_t> byte = byteAt(address + k);
        if (!byte)
            return std::nullopt;
        result.push_back(*byte);
    }
    return result;
}

bool DumpedMemory::covers(const AddressRange& range) const
{
    for (std::uint32_t k = 0; k < range.size; ++k)
        if (!byteAt(range.begin + k))
            return false;
    return true;
}
