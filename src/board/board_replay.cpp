#include "board_replay.h"

#include <fstream>
#include <utility>

BoardReplay::BoardReplay(ReplayScript script, BoardModel& board, bool strict, Log log)
    : m_script(std::move(script)), m_board(board), m_strict(strict), m_log(std::move(log))
{
    for (const ReplayWrite& write : m_script.writes)
        m_expected.insert(m_expected.end(), write.bytes.begin(), write.bytes.end());
}

void BoardReplay::scheduleDue(std::int64_t nowUs)
{
    while (m_scheduled < m_script.answers.size() &&
           m_script.answers[m_scheduled].afterBytes <= m_matched) {
        m_due.push_back({nowUs + m_script.answers[m_scheduled].delayUs, m_scheduled});
        ++m_scheduled;
    }
}

void BoardReplay::depart(std::span<const std::uint8_t> bytes)
{
    m_departed = true;
    std::vector<ReplayWrite> recorded;
    std::size_t start = 0;
    for (const ReplayWrite& write : m_script.writes) {
        if (m_matched < start + write.bytes.size()) {
            recorded.push_back(write);
            break;
        }
        start += write.bytes.size();
    }
    const std::vector<std::uint8_t> sent(bytes.begin(), bytes.end());
    std::string text;
    if (recorded.empty())
        text = "after line " +
               std::to_string(m_script.writes.empty() ? 0 : m_script.writes.back().line) +
               ": the PC sent " + traceHex(sent) + " where the trace shows nothing more";
    else
        text = "line " + std::to_string(recorded.front().line) + ": the PC sent " +
               traceHex(sent) + " where the trace shows " + traceHex(recorded.front().bytes);
    m_log("replay departs at " + text +
          (m_strict ? "; stopping (--replay-strict)" : "; going on as the board's own monitor"));
    m_due.clear();
}

void BoardReplay::receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs)
{
    m_board.receive(bytes, nowUs);
    if (m_departed)
        return;
    scheduleDue(nowUs);
    for (const std::uint8_t byte : bytes) {
        if (m_matched >= m_expected.size() || m_expected[m_matched] != byte) {
            depart(bytes);
            return;
        }
        ++m_matched;
        scheduleDue(nowUs);
    }
}

std::vector<std::uint8_t> BoardReplay::takeOutput(std::int64_t nowUs, std::size_t limit)
{
    if (m_departed)
        return m_board.takeOutput(nowUs, limit);
    static_cast<void>(m_board.takeOutput(nowUs));
    std::vector<std::uint8_t> out;
    while (!m_due.empty() && m_due.front().atUs <= nowUs) {
        const ReplayAnswer& answer = m_script.answers[m_due.front().answer];
        m_due.pop_front();
        if (answer.lineGone) {
            m_log("replay: the line goes away, as at line " + std::to_string(answer.line));
            m_lineGone = true;
            break;
        }
        out.insert(out.end(), answer.bytes.begin(), answer.bytes.end());
    }
    return out;
}

std::optional<std::int64_t> BoardReplay::nextWakeUs() const
{
    std::optional<std::int64_t> wake = m_board.nextWakeUs();
    if (!m_departed && !m_due.empty() && (!wake || m_due.front().atUs < *wake))
        wake = m_due.front().atUs;
    return wake;
}

bool BoardReplay::takeLineGone()
{
    return std::exchange(m_lineGone, false);
}

bool BoardReplay::finished() const
{
    return m_matched == m_expected.size() && m_scheduled == m_script.answers.size() &&
           m_due.empty();
}

std::optional<ReplayScript> loadReplayScript(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the trace " + path;
        return std::nullopt;
    }
    const TraceFile file = readTrace(in);
    if (file.runs.empty()) {
        error = "the trace " + path + " holds no run (no \"===\" header line)" +
                (file.problems.empty() ? std::string() : "; " + file.problems.front());
        return std::nullopt;
    }
    return replayScriptOf(file.runs.back());
}
