#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

// The 16 MB address space of the board, kept sparse in 4 KB pages so that an
// image at E000h and a dump at FF0000h cost two pages, not 16 MB. Bytes never
// written read as 0. Addresses are taken modulo 2^24.
class BoardMemory
{
public:
    static constexpr std::uint32_t kAddressMask = 0xFFFFFF;

    BoardMemory() = default;
    // A copy holds pages of its own: a booted board can be copied and each
    // copy run on its own.
    BoardMemory(const BoardMemory& other);
    BoardMemory& operator=(const BoardMemory& other);
    BoardMemory(BoardMemory&&) noexcept = default;
    BoardMemory& operator=(BoardMemory&&) noexcept = default;
    ~BoardMemory() = default;

    std::uint8_t byteAt(std::uint32_t address) const;
    void setByte(std::uint32_t address, std::uint8_t value);

    // The C16x keeps a word with its low byte at the lower address.
    std::uint16_t wordAt(std::uint32_t address) const;
    void setWord(std::uint32_t address, std::uint16_t value);

    void clear();
    std::size_t pageCount() const { return m_pages.size(); }

private:
    static constexpr std::uint32_t kPageBits = 12;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    using Page = std::array<std::uint8_t, kPageSize>;

    std::unordered_map<std::uint32_t, std::unique_ptr<Page>> m_pages;
};

// Which addresses an image has loaded, as merged runs [begin, end).
class LoadedRanges
{
public:
    void add(std::uint32_t begin, std::uint32_t end);
    void clear() { m_runs.clear(); }
    bool empty() const { return m_runs.empty(); }
    std::uint32_t lowest() const { return m_runs.empty() ? 0 : m_runs.begin()->first; }
    // End of the run that holds `address`; 0 when no run holds it.
    std::uint32_t endOfRunHolding(std::uint32_t address) const;
    std::size_t runCount() const { return m_runs.size(); }

private:
    std::map<std::uint32_t, std::uint32_t> m_runs; // begin -> end
};
