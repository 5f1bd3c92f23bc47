/*
 * Keeps the person's breakpoints, the lifted addresses and a step's own breakpoints in three
 * containers, and has BreakpointPlanting put them into the program or take them out. add, switchOn
 * and addTemporary plant first and record after, so a full table leaves the records as they were.
 * lift and plantAgain form a pair around a step's run; remove and switchOff in between cancel the
 * second half.
 */
#include "breakpoint_list.h"

#include <algorithm>

// The pointer leads into m_entries and holds only until an entry is added or erased.
const BreakpointList::Entry* BreakpointList::find(std::int32_t address) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [address](const Entry& entry) { return entry.address == address; });
    return it == m_entries.end() ? nullptr : &*it;
}

BreakpointList::Entry* BreakpointList::findEntry(std::int32_t address)
{
    return const_cast<Entry*>(std::as_const(*this).find(address));
}

void BreakpointList::unplantAt(std::int32_t address, bool tell)
{
    // Table entries count from 1, so 0 means that nothing is planted at the address.
    if (const std::size_t entry = m_planting.find(address))
        m_planting.unplant(entry, tell);
}

bool BreakpointList::add(int row, std::int32_t address)
{
    if (!m_planting.plant(address))
        return false;
    if (Entry* entry = findEntry(address)) {
        entry->on = true;
        // A row of 0 does not overwrite a source row that is already known.
        entry->row = row > 0 ? row : entry->row;
    } else {
        m_entries.push_back(Entry{address, row, true});
    }
    return true;
}

void BreakpointList::remove(std::int32_t address)
{
    // Without this, a later plantAgain would plant a breakpoint that is no longer listed.
    m_lifted.erase(address);
    unplantAt(address, true);
    std::erase_if(m_entries, [address](const Entry& entry) { return entry.address == address; });
}

void BreakpointList::removeAll()
{
    // Each pass erases at least the front entry, so the loop ends. remove takes the address by
    // value, so it outlives the entry it was read from.
    while (!m_entries.empty())
        remove(m_entries.front().address);
}

void BreakpointList::switchOff(std::int32_t address)
{
    Entry* entry = findEntry(address);
    if (!entry || !entry->on)
        return;
    entry->on = false;
    m_lifted.erase(address);
    unplantAt(address, true);
}

bool BreakpointList::switchOn(std::int32_t address)
{
    Entry* entry = findEntry(address);
    // One that is already on counts as success and is not planted a second time; an address that
    // is not listed gives false.
    if (!entry || entry->on)
        return entry != nullptr;
    if (!m_planting.plant(address))
        return false;
    entry->on = true;
    return true;
}

bool BreakpointList::addTemporary(int row, std::int32_t address)
{
    if (!m_planting.plant(address, BreakpointPlanting::Whose::Step))
        return false;
    m_temporary[address] = row;
    return true;
}

void BreakpointList::removeTemporary(std::int32_t address)
{
    // An address that is not a step's own ends here, so the person's breakpoint there stays
    // planted.
    if (m_temporary.erase(address) == 0)
        return;
    if (const std::size_t entry = m_planting.find(address))
        m_planting.unplant(entry, false, BreakpointPlanting::Whose::Step);
}

void BreakpointList::lift(std::int32_t address)
{
    // An address with nothing planted is not noted as lifted, so plantAgain will not plant it
    // later.
    if (!find(address) || m_planting.find(address) == 0)
        return;
    m_lifted.insert(address);
    unplantAt(address, true);
}

bool BreakpointList::plantAgain(std::int32_t address)
{
    if (m_lifted.erase(address) == 0)
        return true; // switched off or deleted meanwhile: nothing to put back
    return m_planting.plant(address);
}

std::vector<int> BreakpointList::markedRows() const
{
    // Two breakpoints on the same source row give that row twice.
    std::vector<int> rows;
    for (const Entry& entry : m_entries)
        if (entry.on && entry.row > 0)
            rows.push_back(entry.row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> BreakpointList::offRows() const
{
    std::vector<int> rows;
    for (const Entry& entry : m_entries)
        if (!entry.on && entry.row > 0)
            rows.push_back(entry.row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> BreakpointList::temporaryRows() const
{
    std::vector<int> rows;
    for (const auto& [address, row] : m_temporary)
        if (row > 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::optional<int> BreakpointList::markedRowFrom(int from, int rowCount) const
{
    std::optional<int> found;
    // With rows 3, 9 and 19 marked, `from` 5 and `rowCount` 20, the result is 9: 3 lies before the
    // start, and 19 is the last row.
    for (const int row : markedRows())
        if (row >= std::max(from, 1) && row < rowCount - 1 && (!found || row < *found))
            found = row;
    return found;
}

std::vector<int> BreakpointList::markedRowsOf(std::int32_t address) const
{
    std::vector<int> rows;
    for (const Entry& entry : m_entries)
        if (entry.on && entry.address == address && entry.row > 0)
            rows.push_back(entry.row);
    return rows;
}

void BreakpointList::describe(SessionSnapshot& s) const
{
    // These are the planted ones, a step's own included. A lifted breakpoint is missing here but
    // still appears in `listed` and `markedRows`.
    for (const BreakpointEntry& entry : m_planting.table())
        if (entry.Address != 0)
            s.breakpoints.push_back(entry.Address);
    for (const Entry& entry : m_entries)
        s.listed.push_back({entry.address, entry.row, entry.on});
    s.markedRows = markedRows();
    s.offRows = offRows();
    s.temporaryRows = temporaryRows();
    s.breakpointAction = m_planting.lastAction();
}

void BreakpointList::forgetAll()
{
    // The planting table is left as it is; BreakpointPlanting has its own forgetAll.
    m_entries.clear();
    m_lifted.clear();
    m_temporary.clear();
}
