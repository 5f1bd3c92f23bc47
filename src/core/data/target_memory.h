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

// A breakpoint the debugger planted: where, and the program's own word the
// board handed back for it (its value: the low byte is the one at the
// lower address), when it has come.
struct PlantedBreakpoint
{
    std::uint32_t address = 0;
    std::optional<std::uint16_t> savedWord;
};

// The breakpoint word planted in the program: TRAP #08h, bytes 9Bh 10h.
constexpr std::array<std::uint8_t, 2> kBreakpointBytes{0x9B, 0x10};

// The program's own bytes from `address` on, given the memory read there
// (`memory`, nothing where unread): where a planted breakpoint's trap word
// stands, its saved word instead, and those bytes marked. A breakpoint
// whose trap is not in memory (not planted yet, or overwritten) leaves the
// bytes as read, unmarked; one whose saved word has not come yet is marked
// and its bytes are unknown.
struct ProgramBytes
{
    std::vector<std::optional<std::uint8_t>> bytes;
    std::vector<bool> breakpoint;
};
ProgramBytes programBytes(std::uint32_t address, std::span<const std::optional<std::uint8_t>> memory,
                          std::span<const PlantedBreakpoint> breakpoints);
