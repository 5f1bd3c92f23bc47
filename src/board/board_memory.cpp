/*
 * Holds the board's memory as pages made on the first write, and the address ranges an image has
 * filled as a map of runs that neither overlap nor touch. Words are built from single bytes, so
 * they may straddle two pages.
 */
#include "board_memory.h"

#include <algorithm>
#include <iterator>

std::uint8_t* BoardMemory::writablePage(std::uint32_t number)
{
    auto& page = m_pages[number & (kPageCount - 1)];
    if (!page) {
        page = std::make_unique<Page>(Page{});
        ++m_used;
    }
    return page->data();
}

std::uint16_t BoardMemory::wordAt(std::uint32_t address) const
{
    const auto low = byteAt(address);
    // byteAt() wraps the address, so the word at FFFFFFh takes its high byte from address 0.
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
    for (std::size_t k = 0; k < kPageCount; ++k)
        if (other.m_pages[k])
            m_pages[k] = std::make_unique<Page>(*other.m_pages[k]);
    m_used = other.m_used;
}

BoardMemory& BoardMemory::operator=(const BoardMemory& other)
{
    // The copy is built first and then moved in, so if memory runs out this object keeps its old
    // pages.
    if (this != &other)
        *this = BoardMemory(other);
    return *this;
}

void BoardMemory::clear()
{
    for (auto& page : m_pages)
        page.reset();
    m_used = 0;
}

void LoadedRanges::add(std::uint32_t begin, std::uint32_t end)
{
    if (end <= begin)
        return;
    // Merge with every run that overlaps or touches [begin, end).
    auto it = m_runs.upper_bound(begin);
    // The run before may reach begin: adding [20h, 30h) to [10h, 20h) steps back to it and gives
    // [10h, 30h).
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
    // The end is exclusive. 0 can mean "none" because add() takes no empty run, so a real end is
    // at least 1.
    return address < it->second ? it->second : 0;
}
