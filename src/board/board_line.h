#pragma once

#include "board_log.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "board_config.h"

// The board's side of the serial line: reply bytes wait in the transmit
// buffer until their time on the wire has come, then lie on the line until
// the PC takes them. Both are bounded: while the transmit buffer is full
// the board reads nothing, and bytes the PC does not take are lost beyond
// kMaxUntakenBytes.
class BoardLine
{
public:
    static constexpr std::size_t kMaxUntakenBytes = 64 * 1024;

    // Queues reply bytes whose first bit goes out the reply latency after
    // `atUs`, each 10 bit times behind the one before.
    void send(std::span<const std::uint8_t> bytes, std::int64_t atUs, const BoardConfig& config);
    // A 4-byte report; with the split fault in two halves.
    void sendReport(char letter, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                    std::int64_t atUs, const BoardConfig& config);
    // Moves the reply bytes due by nowUs onto the line.
    void putOnLine(std::int64_t nowUs, const BoardConfig& config, BoardLog& log);
    std::vector<std::uint8_t> take(std::size_t limit);
    // When the next reply byte is due to be handed over.
    std::optional<std::int64_t> nextDueUs(const BoardConfig& config) const;

    bool full(const BoardConfig& config) const;
    std::size_t queued() const { return m_queued.size(); }
    std::size_t untaken() const { return m_untaken.size(); }
    // Everything waiting is dropped; the line is free from nowUs.
    void clear(std::int64_t nowUs);
    void hangUp();
    bool hungUp() const { return m_hungUp; }

private:
    struct PendingByte
    {
        std::int64_t dueUs;
        std::uint8_t byte;
    };

    std::deque<PendingByte> m_queued;   // replies not yet on the line
    std::deque<std::uint8_t> m_untaken; // on the line, not yet taken
    std::int64_t m_freeUs = 0;
    bool m_hungUp = false;
};
