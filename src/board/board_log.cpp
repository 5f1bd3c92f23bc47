/*
 * Keeps the board's log lines and folds bytes that were let go by into one line per run. skip()
 * only counts; the text is made in logSkipped(), which note() calls for all runs and the board
 * calls with a time limit as its clock moves on. Both end in append(), which stores the line and
 * then tells the listener.
 */
#include "board_log.h"

#include "board_line.h"
#include "hex_text.h"

#include <climits>

namespace {

// How many bytes of a skipped run the log line shows.
constexpr std::size_t kShown = 8;

} // namespace

std::string hexAddress(std::uint32_t address)
{
    const auto byteOf = [address](unsigned shift) {
        return static_cast<std::uint8_t>((address >> shift) & 0xFF);
    };
    return ByteToHex(byteOf(16)) + ByteToHex(byteOf(8)) + ByteToHex(byteOf(0)) + "h";
}

void BoardLog::note(const std::string& line)
{
    // INT64_MAX ends every open run, so skipped bytes are logged before the line that followed
    // them. The buffer size is the one last given to logSkipped().
    logSkipped(INT64_MAX, m_transmitBufferBytes);
    append(line);
}

void BoardLog::skip(SkippedKind kind, std::uint8_t byte, std::int64_t nowUs)
{
    // The kind is the index into m_runs, so Count itself must not be passed.
    Run& run = m_runs[static_cast<std::size_t>(kind)];
    ++run.bytes;
    run.lastUs = nowUs;
    if (run.first.size() < kShown)
        run.first.push_back(byte);
}

std::optional<std::int64_t> BoardLog::nextWakeUs() const
{
    std::optional<std::int64_t> wake;
    for (const auto& run : m_runs)
        if (run.bytes != 0)
            wake = std::min(wake.value_or(run.lastUs + kQuietUs), run.lastUs + kQuietUs);
    return wake;
}

void BoardLog::logSkipped(std::int64_t endedByUs, std::size_t transmitBufferBytes)
{
    m_transmitBufferBytes = transmitBufferBytes;
    for (std::size_t k = 0; k < m_runs.size(); ++k) {
        Run& run = m_runs[k];
        // A run with a later byte may still be growing and stays open.
        if (run.bytes == 0 || run.lastUs > endedByUs)
            continue;
        std::string shown;
        for (const std::uint8_t byte : run.first)
            shown += (shown.empty() ? "" : " ") + ByteToHex(byte) + "h";
        // A run of 12 bytes shows its first eight and then the dots.
        if (run.bytes > run.first.size())
            shown += " ...";
        const std::string count = run.bytes == 1 ? "1 byte" : std::to_string(run.bytes) + " bytes";
        switch (static_cast<SkippedKind>(k)) {
        case SkippedKind::Noise:
            append("bootstrap: " + count + " ignored, waiting for 00h: " + shown);
            break;
        case SkippedKind::NoCommand:
            append("monitor: " + count + " that start no command dropped: " + shown);
            break;
        case SkippedKind::Overrun:
            append("overrun: " + count + " from the PC lost while " +
                   std::to_string(transmitBufferBytes) + " reply bytes waited to go out");
            break;
        case SkippedKind::Untaken:
            append("line: " + count + " lost after " + std::to_string(BoardLine::kMaxUntakenBytes) +
                   " that the PC did not take");
            break;
        case SkippedKind::Count:
            break;
        }
        // The next byte of this kind starts a new run with its own first bytes.
        run = {};
    }
}

void BoardLog::append(const std::string& line)
{
    // Going through note() here instead would call logSkipped() again while it is still working on
    // a run.
    m_lines.push_back(line);
    if (m_lines.size() > kMaxLines)
        m_lines.pop_front();
    if (m_listener)
        m_listener(line);
}
