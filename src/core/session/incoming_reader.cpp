/*
 * Cuts the unframed bytes of the line into whole reports and dumps, over several calls when they
 * come in pieces. The caller picks readReport or readDump by what it awaits and passes the current
 * time in. What is incomplete stays in the members until a later call, and lookAt gives the time
 * from which that call can get further.
 */
#include "incoming_reader.h"

#include "monitor_protocol.h"
#include "request_queue.h"
#include "session_engine.h"

#include <algorithm>
#include <utility>

namespace {

bool isReportLetter(std::uint8_t byte)
{
    switch (byte) {
    case 'A': case 'B': case 'C': case 'I': case 'M': case 'N': case 'P': case 'R': case 'S':
        return true;
    default:
        return false;
    }
}

} // namespace

// May return fewer bytes than `max`, even none; the callers take that as "not here yet", not as a
// failure.
std::vector<std::uint8_t> IncomingReader::take(SessionLine& line, std::size_t max)
{
    const auto fromUnread = static_cast<std::ptrdiff_t>(std::min(max, m_unread.size()));
    std::vector<std::uint8_t> bytes(m_unread.begin(), m_unread.begin() + fromUnread);
    m_unread.erase(m_unread.begin(), m_unread.begin() + fromUnread);
    if (bytes.size() < max) {
        const std::vector<std::uint8_t> more = line.receiveWaiting(max - bytes.size());
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

std::optional<std::int64_t> IncomingReader::lookAt() const
{
    if (m_piece)
        return m_piece->lookAt;
    // A dump that became whole at 1000 is due at 1002. One that is still short has no time of its
    // own and gives none.
    if (m_dumpWholeAt)
        return *m_dumpWholeAt + kDumpSettleMs;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> IncomingReader::readReport(SessionLine& line,
                                                                    std::int64_t now)
{
    if (m_piece)
        return readRestOfReport(line, now);
    std::vector<std::uint8_t> bytes = take(line, monitor::kReportSize);
    while (!bytes.empty() && !isReportLetter(bytes.front())) {
        // Only the first three stray bytes are quoted while all are counted: "xyzuv" is told as
        // "xyz (5 bytes".
        if (m_noiseStart.size() < 3)
            m_noiseStart += static_cast<char>(bytes.front());
        ++m_noiseCount;
        bytes.erase(bytes.begin());
        // One byte is fetched for each one dropped, so a report behind the noise can still fill up
        // to its full size in this call.
        const std::vector<std::uint8_t> more = take(line, 1);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    // Noise with no report behind it stays counted, so a burst spread over several calls still
    // makes one message.
    if (bytes.empty())
        return std::nullopt;
    tellNoise();
    if (bytes.size() < monitor::kReportSize) {
        // The rest may still be on the line: it is looked for when its
        // bytes can have come.
        const std::int64_t rest = lineMs(monitor::kReportSize - bytes.size());
        m_piece = ReportPiece{std::move(bytes), now + rest + RequestQueue::kLookAgainMs, false};
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> IncomingReader::readRestOfReport(SessionLine& line,
                                                                          std::int64_t now)
{
    if (now < m_piece->lookAt)
        return std::nullopt;
    // `piece` refers into m_piece, so its bytes must be moved out before m_piece is reset.
    ReportPiece& piece = *m_piece;
    const std::size_t rest = monitor::kReportSize - piece.bytes.size();
    const std::vector<std::uint8_t> more = piece.toldShort ? line.receive(rest) : take(line, rest);
    piece.bytes.insert(piece.bytes.end(), more.begin(), more.end());
    if (piece.bytes.size() == monitor::kReportSize) {
        std::vector<std::uint8_t> bytes = std::move(piece.bytes);
        m_piece.reset();
        return bytes;
    }
    // The first failed look only sets toldShort and a new time; the second one, after the pause,
    // gives the report up.
    if (!piece.toldShort) {
        // Still short once its bytes' time on the line has passed.
        piece.toldShort = true;
        piece.lookAt = now + kShortReportPauseMs;
        m_say("weniger als 4 Zeichen");
        return std::nullopt;
    }
    // Both pieces are dropped.
    m_piece.reset();
    m_say("Problem");
    return std::nullopt;
}

IncomingReader::DumpRead IncomingReader::readDump(SessionLine& line, std::int64_t now)
{
    if (m_dumpWholeAt) {
        if (now < *m_dumpWholeAt + kDumpSettleMs)
            return {DumpEnd::Gathering, {}};
        // The gathered state is emptied before the outcome is known, so the next dump starts from
        // nothing whether this one is whole or untrusted.
        m_dumpWholeAt.reset();
        std::vector<std::uint8_t> dump = std::exchange(m_dump, {});
        if (!take(line, 1).empty()) {
            m_unread.clear();
            return {DumpEnd::Untrusted, {}};
        }
        return {DumpEnd::Whole, std::move(dump)};
    }
    // No more than the missing bytes are taken, so m_dump never outgrows a dump and a surplus byte
    // is left for the check after the settling time.
    const std::vector<std::uint8_t> bytes = take(line, monitor::kDumpSize - m_dump.size());
    if (bytes.empty())
        return {DumpEnd::Nothing, {}};
    // A dump may come in pieces on a slow line: it is read whole or not at
    // all, never as reports.
    m_dump.insert(m_dump.end(), bytes.begin(), bytes.end());
    if (m_dump.size() == monitor::kDumpSize)
        m_dumpWholeAt = now;
    return {DumpEnd::Gathering, {}};
}

void IncomingReader::tellNoise()
{
    if (m_noiseCount == 0)
        return;
    // Both noise members are emptied before m_say runs, so a callback that comes back here finds
    // nothing to tell twice.
    const std::size_t count = std::exchange(m_noiseCount, 0);
    const std::string start = std::exchange(m_noiseStart, {});
    m_say("Got: " + start + " (" + std::to_string(count) + (count == 1 ? " byte" : " bytes") +
          " that began no report of the monitor's, dropped)");
}

// The noise count is kept, so stray bytes dropped earlier can still be told of.
void IncomingReader::clear()
{
    m_unread.clear();
    m_dump.clear();
    m_dumpWholeAt.reset();
    m_piece.reset();
}
