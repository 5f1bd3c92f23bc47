#pragma once

#include "breakpoint_planting.h"
#include "session_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// The person's breakpoints as the window lists them, each with the source
// row it was set on and whether it is on, and a step's own breakpoints
// apart from them. A breakpoint that is on is planted in the program, one
// that is off is not; a step lifts the person's breakpoint on the IP out of
// the program for its run and puts it back after, while it stays listed and
// marked. The rows marked "B" are the person's breakpoints that are on.
class BreakpointList
{
public:
    struct Entry
    {
        std::int32_t address = 0;
        int row = 0; // 0: set on an instruction with no line of its own
        bool on = true;
    };

    explicit BreakpointList(BreakpointPlanting& planting) : m_planting(planting) {}

    const std::vector<Entry>& entries() const { return m_entries; }
    const Entry* find(std::int32_t address) const;

    // --- The person's ---------------------------------------------------
    // Sets one at `address` (marking `row`); false when the table is full.
    bool add(int row, std::int32_t address);
    // Deletes one: taken out of the program when it is planted.
    void remove(std::int32_t address);
    void removeAll();
    // Switches one off (taken out of the program, kept in the list) or on
    // again (planted again); false when the table is full.
    void switchOff(std::int32_t address);
    bool switchOn(std::int32_t address);

    // --- A step's ---------------------------------------------------------
    bool addTemporary(int row, std::int32_t address);
    void removeTemporary(std::int32_t address);
    bool isTemporary(std::int32_t address) const { return m_temporary.count(address) != 0; }
    // Lifts the person's breakpoint at `address` out of the program for a
    // step's run; plantAgain puts it back (false when it cannot be).
    void lift(std::int32_t address);
    bool plantAgain(std::int32_t address);

    // --- Marks --------------------------------------------------------------
    // The rows of the person's breakpoints that are on ("B"), that are off,
    // and of a step's own.
    std::vector<int> markedRows() const;
    std::vector<int> offRows() const;
    std::vector<int> temporaryRows() const;
    // The first row marked "B" from `from` on, before `rowCount - 1`.
    std::optional<int> markedRowFrom(int from, int rowCount) const;
    // The rows marked "B" for `address`.
    std::vector<int> markedRowsOf(std::int32_t address) const;

    // Puts the breakpoints into `snapshot`: those planted, the person's as
    // listed, and the rows of each kind's marks.
    void describe(SessionSnapshot& snapshot) const;

    // Forgets the list without sending anything: the program on the board
    // is a fresh one (a new download), or another module's.
    void forgetAll();

private:
    Entry* findEntry(std::int32_t address);
    void unplantAt(std::int32_t address, bool tell);

    BreakpointPlanting& m_planting;
    std::vector<Entry> m_entries;
    std::set<std::int32_t> m_lifted;
    // A step's own breakpoints, each with the row of its line (or 0).
    std::map<std::int32_t, int> m_temporary;
};
