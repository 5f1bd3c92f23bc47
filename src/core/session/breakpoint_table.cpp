#include "breakpoint_table.h"

#include <algorithm>

std::size_t findBreakpoint(const BreakpointTable& table, std::int32_t address)
{
    if (address == 0)
        return 0;
    for (std::size_t entry = 1; entry <= table.size(); ++entry)
        if (table[entry].Address == address)
            return entry;
    return 0;
}

std::size_t freeBreakpointEntry(const BreakpointTable& table)
{
    for (std::size_t entry = 1; entry <= table.size(); ++entry)
        if (table[entry].Address == 0)
            return entry;
    return 0;
}

void SavedWordQueue::expect(std::int32_t address, std::size_t entry, std::int64_t sentAtMs)
{
    m_pending.push_back({address, entry, sentAtMs});
    while (m_pending.size() > kLimit)
        m_pending.pop_front();
}

bool SavedWordQueue::awaits(std::size_t entry) const
{
    return entry != 0 && std::any_of(m_pending.begin(), m_pending.end(),
                                     [entry](const Pending& p) { return p.entry == entry; });
}

void SavedWordQueue::detach(std::size_t entry)
{
    if (entry == 0)
        return;
    for (Pending& pending : m_pending)
        if (pending.entry == entry)
            pending.entry = 0;
}

bool SavedWordQueue::reattach(std::int32_t address, std::size_t entry)
{
    // The newest detached command for the address is the one whose clear
    // would otherwise go out last.
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (it->entry == 0 && it->address == address) {
            it->entry = entry;
            return true;
        }
    }
    return false;
}

SavedWordQueue::Outcome SavedWordQueue::take()
{
    if (m_pending.empty())
        return {};
    const Pending oldest = m_pending.front();
    m_pending.pop_front();
    if (oldest.entry == 0)
        return {Outcome::Kind::SendClear, 0, oldest.address};
    return {Outcome::Kind::Stored, oldest.entry, oldest.address};
}

void SavedWordQueue::detachAll()
{
    for (Pending& pending : m_pending)
        pending.entry = 0;
}

std::optional<std::int32_t> SavedWordQueue::expire(std::int64_t sentBeforeMs)
{
    std::optional<std::int32_t> oldest;
    for (const Pending& pending : m_pending)
        if (pending.sentAtMs < sentBeforeMs) {
            oldest = pending.address;
            break;
        }
    std::erase_if(m_pending,
                  [sentBeforeMs](const Pending& pending) { return pending.sentAtMs < sentBeforeMs; });
    return oldest;
}
