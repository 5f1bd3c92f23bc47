#pragma once

#include "one_based_array.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

// One entry of the breakpoint table; Address 0 marks a free entry.
struct BreakpointEntry
{
    std::int32_t Address = 0;
    std::int32_t SavedWord = 0;
    // True once the board has reported SavedWord for this very breakpoint;
    // only such a word is ever handed back.
    bool WordReported = false;
};

constexpr std::size_t kBreakpointCount = 20;
using BreakpointTable = OneBasedArray<BreakpointEntry, kBreakpointCount>;

// The rules of the breakpoint table: 20 entries numbered 1 to 20, Address 0
// marking a free one. An address stands in the table at most once and 0 is
// never a breakpoint address.

// The entry that holds `address`, scanning 1 to 20; 0 when none does, and
// always 0 for address 0.
std::size_t findBreakpoint(const BreakpointTable& table, std::int32_t address);
// The lowest-numbered free entry; 0 when all 20 are in use.
std::size_t freeBreakpointEntry(const BreakpointTable& table);

// Set-breakpoint commands that await their "B" report, oldest first. The
// monitor answers them in the order they were sent, so each report belongs
// to the oldest command still waiting, whatever line the person has selected
// meanwhile.
//
// A breakpoint cleared before its report came has no word to hand back yet:
// its command stays in the queue, detached from the entry, and its clear
// goes out when the report brings the word. A command whose report never
// comes sends nothing, and its entry never has a word to hand back.
class SavedWordQueue
{
public:
    // More waiting commands than this means the board is not answering; the
    // oldest are forgotten.
    static constexpr std::size_t kLimit = 64;

    struct Outcome
    {
        enum class Kind {
            Unmatched, // no command awaits a report
            Stored,    // the word belongs to `entry`
            SendClear, // the breakpoint at `address` was cleared meanwhile
        };
        Kind kind = Kind::Unmatched;
        std::size_t entry = 0;
        std::int32_t address = 0;
    };

    // A set-breakpoint command for `address` went out for `entry` at
    // `sentAtMs`.
    void expect(std::int32_t address, std::size_t entry, std::int64_t sentAtMs = 0);
    // True when `entry` still awaits its report.
    bool awaits(std::size_t entry) const;
    // `entry` is cleared before its report came: its command is detached and
    // the clear is sent when the report arrives.
    void detach(std::size_t entry);
    // A breakpoint set again at `address` while the clear of an earlier one
    // there still waits for its report: the earlier command is given to
    // `entry` instead, and nothing needs to be sent. False when there is
    // no such command.
    bool reattach(std::int32_t address, std::size_t entry);
    // A "B" report arrived.
    Outcome take();
    // Forgets the commands sent before `sentBeforeMs`: their reports are not
    // coming, and a stray report later must not be taken for one. The
    // address of the oldest forgotten, if any was.
    std::optional<std::int32_t> expire(std::int64_t sentBeforeMs);
    // The table was emptied without clearing (a module opened): every
    // waiting command is detached, so its breakpoint is lifted when its
    // report comes.
    void detachAll();

    bool empty() const { return m_pending.empty(); }
    void clear() { m_pending.clear(); }

private:
    struct Pending
    {
        std::int32_t address;
        std::size_t entry; // 0: cleared before its report
        std::int64_t sentAtMs = 0;
    };
    std::deque<Pending> m_pending;
};
