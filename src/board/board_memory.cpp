#include "board_memory.h"

#include <algorithm>
#include <iterator>

std::uint8_t BoardMemory::byteAt(std::uint32_t address) const
{
    address &= kAddressMask;
    const auto page = m_pages.find(address >> kPageBits);
    if (page == m_pages.end())
        return 0;
    return (*page->second)[address & (kPageSize - 1)];
}

void BoardMemory::setByte(std::uint32_t address, std::uint8_t value)
{
    address &= kAddressMask;
    auto& page = m_pages[address >> kPageBits];
    if (!page)
        page = std::make_unique<Page>(Page{});
    (*page)[address & (kPageSize - 1)] = value;
}

std::uint16_t BoardMemory::wordAt(std::uint32_t address) const
{
    const auto low = byteAt(address);
    const auto high = byteAt(address + 1);
    return static_cast<std::uint16_t>(high << 8 | low);
}

void BoardMemory::setWord(std::uint32_t address, std::uint16_t value)
{
    setByte(address, static_cast<std::uint8_t>(value & 0xFF));
    setByte(address + 1, static_cast<std::uint8_t>(value >> 8));
}

BoardMemory::BoardMemory(const BoardMemory& other)
{
    for (const auto& [number, page] : other.m_pages)
        m_pages.emplace(number, std::make_unique<Page>(*page));
}

BoardMemory& BoardMemory::operator=(const BoardMemory& other)
{
    if (this != &other)
        *this = BoardMemory(other);
    return *this;
}

void BoardMemory::clear()
{
    m_pages.clear();
}

void LoadedRanges::add(std::uint32_t begin, std::uint32_t end)
{
    if (end <= begin)
        return;
    // Merge with every run that overlaps or touches [begin, end).
    auto it = m_runs.upper_bound(begin);
    if (it != m_runs.begin() && std::prev(it)->second >= begin)
        --it;
    while (it != m_runs.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = m_runs.erase(it);
    }
    m_runs.emplace(begin, end);
}

std::uint32_t LoadedRanges::endOfRunHolding(std::uint32_t address) const
{
    auto it = m_runs.upper_bound(address);
    if (it == m_runs.begin())
        return 0;
    --it;
    return address < it->second ? it->second : 0;
}
