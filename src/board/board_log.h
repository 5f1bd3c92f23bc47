#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A 24-bit address as the board's log writes it: six hex digits and "h".
std::string hexAddress(std::uint32_t address);

// Why bytes went by unused; each kind is counted into a run of its own.
enum class SkippedKind { Noise, NoCommand, Overrun, Untaken, Count };

// The board's log: the latest lines (the oldest are dropped beyond
// kMaxLines), and the bytes the board let go by, counted into runs. Each
// run is logged as one line when the board logs something else or after
// kQuietUs without another byte of its kind.
class BoardLog
{
public:
    static constexpr std::size_t kMaxLines = 1000;
    static constexpr std::int64_t kQuietUs = 100'000;

    // A line; the runs of skipped bytes are logged first.
    void note(const std::string& line);
    void skip(SkippedKind kind, std::uint8_t byte, std::int64_t nowUs);
    // One line for each run whose last byte came at or before `endedByUs`;
    // `transmitBufferBytes` is named in the line of an overrun.
    void logSkipped(std::int64_t endedByUs, std::size_t transmitBufferBytes);
    // When a run of skipped bytes is next due to be logged.
    std::optional<std::int64_t> nextWakeUs() const;

    const std::deque<std::string>& lines() const { return m_lines; }
    void setListener(std::function<void(const std::string&)> listener)
    {
        m_listener = std::move(listener);
    }

private:
    struct Run
    {
        std::uint64_t bytes = 0;
        std::vector<std::uint8_t> first; // the first few, for the log
        std::int64_t lastUs = 0;
    };

    void append(const std::string& line);

    std::array<Run, static_cast<std::size_t>(SkippedKind::Count)> m_runs;
    std::size_t m_transmitBufferBytes = 256;
    std::deque<std::string> m_lines;
    std::function<void(const std::string&)> m_listener;
};
