/*
 * Times reply bytes as a serial wire would. send() stamps each byte with the moment it is through
 * and queues it, putOnLine() moves those whose moment has come to the untaken bytes, and take()
 * hands these out in the same order. m_freeUs, the time the last queued byte is through, ties one
 * send() to the next.
 */
#include "board_line.h"

#include <algorithm>
#include <array>

void BoardLine::send(std::span<const std::uint8_t> bytes, std::int64_t atUs,
                     const BoardConfig& config)
{
    if (m_hungUp)
        return;
    // Ten bit times for a byte, 1041 us at 9600 baud; a rate of 0 makes bytes take no time.
    const std::int64_t byteUs =
        config.baudRate == 0 ? 0 : 10'000'000 / static_cast<std::int64_t>(config.baudRate);
    // A reply starts no earlier than the end of the one before, so due times never fall and
    // putOnLine() need look only at the front.
    std::int64_t due = std::max(atUs + config.replyLatencyUs, m_freeUs);
    for (const std::uint8_t byte : bytes) {
        due += byteUs;
        m_queued.push_back({due, byte});
    }
    m_freeUs = due;
}

void BoardLine::sendReport(char letter, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                           std::int64_t atUs, const BoardConfig& config)
{
    const std::array<std::uint8_t, 4> report{static_cast<std::uint8_t>(letter), b2, b3, b4};
    if (!config.faults.splitReports) {
        send(report, atUs, config);
        return;
    }
    const std::span<const std::uint8_t> whole(report);
    send(whole.first(2), atUs, config);
    // send() adds the reply latency again, so the gap between the halves is splitDelayUs plus that
    // latency.
    send(whole.subspan(2), m_freeUs + config.faults.splitDelayUs, config);
}

void BoardLine::putOnLine(std::int64_t nowUs, const BoardConfig& config, BoardLog& log)
{
    while (!m_queued.empty() && m_queued.front().dueUs - config.handOverEarlyUs <= nowUs) {
        const std::uint8_t byte = m_queued.front().byte;
        m_queued.pop_front();
        if (m_untaken.size() < kMaxUntakenBytes)
            m_untaken.push_back(byte);
        else
            log.skip(SkippedKind::Untaken, byte, nowUs);
    }
}

std::vector<std::uint8_t> BoardLine::take(std::size_t limit)
{
    const std::size_t count = std::min(limit, m_untaken.size());
    std::vector<std::uint8_t> out(m_untaken.begin(),
                                  m_untaken.begin() + static_cast<std::ptrdiff_t>(count));
    m_untaken.erase(m_untaken.begin(), m_untaken.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

std::optional<std::int64_t> BoardLine::nextDueUs(const BoardConfig& config) const
{
    if (m_queued.empty())
        return std::nullopt;
    return m_queued.front().dueUs - config.handOverEarlyUs;
}

bool BoardLine::full(const BoardConfig& config) const
{
    // send() does not check this bound: with 250 of 256 bytes queued, a 32-byte reply still goes
    // in whole.
    return m_queued.size() >= config.transmitBufferBytes;
}

void BoardLine::clear(std::int64_t nowUs)
{
    m_queued.clear();
    m_untaken.clear();
    m_freeUs = nowUs;
    m_hungUp = false;
}

void BoardLine::hangUp()
{
    m_hungUp = true;
    m_queued.clear();
    m_untaken.clear();
}
