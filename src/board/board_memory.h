#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

// The 16 MB address space of the board, kept sparse in 4 KB pages so that an
// image at E000h and a dump at FF0000h cost two pages, not 16 MB. Bytes never
// written read as 0. Addresses are taken modulo 2^24. The pages are found
// through a table of 4096 entries, so that the CPU core reaches a byte with
// one lookup.
class BoardMemory
{
public:
    static constexpr std::uint32_t kAddressMask = 0xFFFFFF;
    static constexpr std::uint32_t kPageBits = 12;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    static constexpr std::uint32_t kPageCount = (kAddressMask + 1) >> kPageBits;

    BoardMemory() = default;
    // A copy holds pages of its own: a booted board can be copied and each
    // copy run on its own.
    BoardMemory(const BoardMemory& other);
    BoardMemory& operator=(const BoardMemory& other);
    BoardMemory(BoardMemory&&) noexcept = default;
    BoardMemory& operator=(BoardMemory&&) noexcept = default;
    ~BoardMemory() = default;

    std::uint8_t byteAt(std::uint32_t address) const
    {
        address &= kAddressMask;
        const auto& page = m_pages[address >> kPageBits];
        return page ? (*page)[address & (kPageSize - 1)] : 0;
    }
    void setByte(std::uint32_t address, std::uint8_t value)
    {
        address &= kAddressMask;
        writablePage(address >> kPageBits)[address & (kPageSize - 1)] = value;
    }

    // The C16x keeps a word with its low byte at the lower address.
    std::uint16_t wordAt(std::uint32_t address) const;
    void setWord(std::uint32_t address, std::uint16_t value);

    // The bytes of page `number` (address >> kPageBits), or null while none
    // of them was written.
    const std::uint8_t* pageData(std::uint32_t number) const
    {
        const auto& page = m_pages[number & (kPageCount - 1)];
        return page ? page->data() : nullptr;
    }
    // The bytes of page `number`, made (all zero) if it had none.
    std::uint8_t* writablePage(std::uint32_t number);

    void clear();
    std::size_t pageCount() const { return m_used; }

private:
    using Page = std::array<std::uint8_t, kPageSize>;

    std::array<std::unique_ptr<Page>, kPageCount> m_pages;
    std::size_t m_used = 0;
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
