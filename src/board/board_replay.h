#pragma once

#include "board_model.h"
#include "replay_script.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The board's side of a recorded session (tarvik-board --replay). Each time
// the PC has sent what the trace shows it sent, the answers the trace shows
// next go out, each after its delay (replay_script.h) from the PC's last
// byte before it. The board's own model gets every byte as well, and its answers are
// dropped while the replay is in step; from the first byte the PC sends
// other than the trace shows, the log says so (both byte strings and the
// trace line) and the model's answers go out instead: the board goes on as
// its own monitor would. Strict, it stops there.
class BoardReplay
{
public:
    using Log = std::function<void(const std::string&)>;

    BoardReplay(ReplayScript script, BoardModel& board, bool strict, Log log);

    void receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs);
    std::vector<std::uint8_t> takeOutput(std::int64_t nowUs, std::size_t limit);
    std::optional<std::int64_t> nextWakeUs() const;
    // True once, when the trace's line goes away now: the caller hangs up.
    bool takeLineGone();

    bool departed() const { return m_departed; }
    // Strict, and departed: the board is to stop.
    bool stopRequested() const { return m_strict && m_departed; }
    // The whole trace has been played.
    bool finished() const;

private:
    void scheduleDue(std::int64_t nowUs);
    void depart(std::span<const std::uint8_t> bytes);

    ReplayScript m_script;
    std::vector<std::uint8_t> m_expected;
    BoardModel& m_board;
    bool m_strict;
    Log m_log;

    std::size_t m_matched = 0;   // bytes of the expected stream the PC has sent
    std::size_t m_scheduled = 0; // answers scheduled so far
    struct Due
    {
        std::int64_t atUs;
        std::size_t answer;
    };
    std::deque<Due> m_due;
    bool m_lineGone = false;
    bool m_departed = false;
};

// Reads a trace's last run into a script; nothing, with `error` set, when
// the file cannot be read or holds no run.
std::optional<ReplayScript> loadReplayScript(const std::string& path, std::string& error);
