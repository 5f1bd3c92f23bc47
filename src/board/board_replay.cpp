/*
 * Plays recorded answers against the bytes the PC really sends. receive compares them one by one
 * with the recorded stream; m_matched counts those that agree and releases answers into m_due,
 * which takeOutput empties as their times come. The first byte that differs sets m_departed for
 * good, and from then on the calls go to the board model alone. The model must outlive this
 * object, which holds only a reference to it.
 */
#include "board_replay.h"

#include <algorithm>
#include <fstream>
#include <utility>

// The recorded writes are joined into one stream, so the PC may split its bytes into other pieces
// than it did in the recording.
BoardReplay::BoardReplay(ReplayScript script, BoardModel& board, bool strict, Log log)
    : m_script(std::move(script)), m_board(board), m_strict(strict), m_log(std::move(log))
{
    for (const ReplayWrite& write : m_script.writes)
        m_expected.insert(m_expected.end(), write.bytes.begin(), write.bytes.end());
}

void BoardReplay::scheduleDue(std::int64_t nowUs)
{
    // Relies on the answers standing in order of afterBytes, as it stops at the first one not yet
    // reached. With a delay of 500 and nowUs at 10,000 the answer is due at 10,500.
    while (m_scheduled < m_script.answers.size() &&
           m_script.answers[m_scheduled].afterBytes <= m_matched) {
        m_due.push_back({nowUs + m_script.answers[m_scheduled].delayUs, m_scheduled});
        ++m_scheduled;
    }
}

// `rest`: what the PC sent from the first byte that differs on. The bytes
// shown are those of the write the trace shows there, as far as the PC sent
// them.
void BoardReplay::depart(std::span<const std::uint8_t> rest)
{
    m_departed = true;
    // Recorded answers still waiting must not mix with the model's own replies.
    m_due.clear();
    std::size_t start = 0;
    const ReplayWrite* recorded = nullptr;
    // Finds the write that holds byte m_matched. With writes of 4 and 3 bytes and 5 matched, it is
    // the second, with `start` at 4; one matched byte and up to two from `rest` are then shown.
    for (const ReplayWrite& write : m_script.writes) {
        if (m_matched < start + write.bytes.size()) {
            recorded = &write;
            break;
        }
        start += write.bytes.size();
    }
    std::string text;
    if (recorded == nullptr) {
        text = "the trace's end, after line " +
               std::to_string(m_script.writes.empty() ? 0 : m_script.writes.back().line) +
               ": the PC sent " + traceHex(rest) + " where the trace shows nothing more";
    } else {
        std::vector<std::uint8_t> sent(m_expected.begin() + static_cast<std::ptrdiff_t>(start),
                                       m_expected.begin() + static_cast<std::ptrdiff_t>(m_matched));
        const std::size_t more =
            std::min(rest.size(), recorded->bytes.size() - (m_matched - start));
        sent.insert(sent.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(more));
        text = "line " + std::to_string(recorded->line) + ": the PC sent " + traceHex(sent) +
               " where the trace shows " + traceHex(recorded->bytes);
    }
    m_log("replay departs at " + text +
          (m_strict ? "; stopping (--replay-strict)" : "; going on as the board's own monitor"));
}

void BoardReplay::receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs)
{
    // The model is fed even while its replies are dropped, so that its state is right if it has to
    // take over.
    m_board.receive(bytes, nowUs);
    if (m_departed)
        return;
    // Releases answers that need no byte from the PC; later ones are released as their bytes
    // match.
    scheduleDue(nowUs);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (m_matched >= m_expected.size() || m_expected[m_matched] != bytes[i]) {
            depart(bytes.subspan(i));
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
    // Only the front is looked at, so an answer with a short delay still waits for those before
    // it.
    while (!m_due.empty() && m_due.front().atUs <= nowUs) {
        const ReplayAnswer& answer = m_script.answers[m_due.front().answer];
        m_due.pop_front();
        if (answer.lineGone) {
            m_log("replay: the line goes away, as at line " + std::to_string(answer.line));
            m_lineGone = true;
            // Answers after the break stay queued; BoardServer::run hangs up before asking again.
            break;
        }
        out.insert(out.end(), answer.bytes.begin(), answer.bytes.end());
    }
    return out;
}

std::optional<std::int64_t> BoardReplay::nextWakeUs() const
{
    std::optional<std::int64_t> wake = m_board.nextWakeUs();
    // The model's wake time counts even in step, since its replies have to be taken and dropped.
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
    // A trace may hold several runs; only the last is played.
    return replayScriptOf(file.runs.back());
}
