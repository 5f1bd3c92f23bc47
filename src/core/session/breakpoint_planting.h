#pragma once

#include "breakpoint_table.h"
#include "request_queue.h"
#include "session_snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ProgramImage;

// The breakpoints planted in the program on the board: the table of 20 with
// each one's saved word, and the set and clear commands that plant them and
// take them out again. Whose they are (the person's, a step's) is the
// breakpoint list's business.
//
// A clear hands back the program's own word: the one the board reported
// when it planted the breakpoint, or, where that answer never came, the
// module image's word at the address. A set whose answer is still awaited
// is never cleared before its word is in: the answer's handler hands the
// word back then.
class BreakpointPlanting
{
public:
    // What a planting tells the person.
    using Say = std::function<void(const std::string& text)>;

    // `say` tells the person, `note` tells the window's log.
    BreakpointPlanting(RequestQueue& queue, Say say, Say note)
        : m_queue(queue), m_say(std::move(say)), m_note(std::move(note))
    {
    }

    // The module's image, whose words stand in for words the board never
    // reported; nothing while none is known.
    void setProgramImage(const ProgramImage* image) { m_image = image; }

    const BreakpointTable& table() const { return m_table; }
    std::size_t find(std::int32_t address) const { return findBreakpoint(m_table, address); }
    std::size_t freeEntries() const;
    // True when the board answered the set of the breakpoint at `address`
    // (of each of `addresses`) with its word.
    bool answered(std::int32_t address) const;
    bool allAnswered(const std::vector<std::int32_t>& addresses) const;

    // Whose a breakpoint is, for the log's words.
    enum class Whose { Person, Step };
    // Plants a breakpoint at `address`. False, with "too many
    // breakpoints!", when all 20 entries are in use.
    bool plant(std::int32_t address, Whose whose = Whose::Person);
    // Takes the breakpoint of `entry` out of the program. One whose word
    // never came and that the image does not hold cannot be: `tell` says so
    // to the person (a step's own breakpoints were told of when their word
    // was given up).
    void unplant(std::size_t entry, bool tell = true, Whose whose = Whose::Person);

    // Puts the program's own bytes where a planted breakpoint's trap stands
    // in a memory dump of the 32 bytes from `address` (sixteen words, high
    // byte first); the dump positions that belong to a breakpoint, as bits.
    std::uint32_t showProgramBytes(std::int32_t address, Dump& dump) const;

    // The last action: 'S' set, 'D' deleted, 0 none.
    char lastAction() const { return m_lastAction; }

    // Takes every planted breakpoint out with its word; the table is free
    // afterwards.
    void clearAll();
    // Forgets the table without sending anything: the program on the board
    // is a fresh one (a new download).
    void forgetAll();

private:
    std::optional<std::uint16_t> imageWord(std::int32_t address) const;
    void sendClear(std::int32_t address, std::uint16_t word);

    RequestQueue& m_queue;
    Say m_say;
    Say m_note;
    const ProgramImage* m_image = nullptr;
    BreakpointTable m_table;
    // The entries whose set command awaits its answer, by address (an
    // address planted twice while the first answer is awaited counts once).
    std::set<std::int32_t> m_setPending;
    char m_lastAction = 0;
};
