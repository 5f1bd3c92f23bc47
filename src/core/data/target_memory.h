#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The board's memory as the monitor's 32-byte dumps give it: which dumps
// the panels need, and the bytes put together from the dumps that came.
//
// A memory dump of `start` is sixteen words, each sent high byte first:
// dump[2k] is the byte at start + 2k + 1, dump[2k + 1] the byte at
// start + 2k. In memory the C16x keeps a word's low byte at the lower
// address. Addresses are 24 bits and wrap.

constexpr std::uint32_t kDumpBytes = 32;
constexpr std::uint32_t kAddressMask = 0xFFFFFFu;

// A run of addresses [begin, begin + size).
struct AddressRange
{
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
    friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

// The dumps that cover `ranges`: start addresses on 32-byte bounds, each
// asked for once however many ranges fall in it, in the order the ranges
// first need them (so a caller lists the ranges by what it wants first;
// ascending within a range). A range of no bytes needs none; one longer
// than the address space is cut to it.
std::vector<std::uint32_t> plannedDumps(std::span<const AddressRange> ranges);

// The bytes in memory order of a dump at `start`, each word's two bytes
// swapped back.
std::array<std::uint8_t, kDumpBytes> memoryOrder(std::span<const std::uint8_t, kDumpBytes> dump);

// Memory bytes put together from dumps.
class DumpedMemory
{
public:
    // Takes a dump as it came for `start` (any address, not only a 32-byte
    // bound); a later dump's bytes replace an earlier one's.
    void add(std::uint32_t start, std::span<const std::uint8_t, kDumpBytes> dump);
    void clear() { m_bytes.clear(); }

    std::optional<std::uint8_t> byteAt(std::uint32_t address) const;
    // `count` bytes from `address` on; nothing where no dump gave one.
    std::vector<std::optional<std::uint8_t>> bytes(std::uint32_t address, std::uint32_t count) const;
    // All of them, or nothing when a byte is missing.
    std::optional<std::vector<std::uint8_t>> allBytes(std::uint32_t address, std::uint32_t count) const;
    bool covers(const AddressRange& range) const;

private:
    std::map<std::uint32_t, std::uint8_t> m_bytes;
};
