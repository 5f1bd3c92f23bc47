/*
 * Plays the PC's serial port against an in-process BoardModel, with all time taken from two
 * callbacks. An open starts a session: it resets or purges the board, zeroes the write count and
 * drops leftover bytes; until then the other port operations answer -1. A write hands its bytes
 * straight to the board, while a read gathers the board's output in m_received and moves the
 * wanted part into m_buffer. Both append to m_wire, from which the lists of bytes written and read
 * are rebuilt on demand.
 */
#include "board_com_driver.h"

#include <algorithm>
#include <utility>

// The board is held by reference and must outlive the driver; neither callback may be empty.
BoardComDriver::BoardComDriver(BoardModel& board, std::function<std::int64_t()> nowUs,
                               std::function<void(std::int64_t us)> waitUs, Options options)
    : m_board(board), m_nowUs(std::move(nowUs)), m_waitUs(std::move(waitUs)),
      m_options(std::move(options))
{
}

std::string BoardComDriver::deviceForPort(std::uint8_t port) const
{
    return "COM" + std::to_string(port);
}

std::int32_t BoardComDriver::ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                                           std::uint8_t dataBits, std::uint8_t parity,
                                           std::uint8_t stopBits)
{
    if (m_open)
        return -2;
    // Logged before the checks below, so refused opens are listed too; an open on a port already
    // open is not.
    m_opens.push_back({device, baudRate, dataBits, parity, stopBits});
    if (!m_options.acceptedDevice.empty() && device != m_options.acceptedDevice)
        return -3;
    if (m_options.openResult != 0)
        return m_options.openResult;

    m_open = true;
    m_baudRate = baudRate;
    m_current = {};
    m_received.clear(); // the purge on open
    // shortenWrite counts from here. Its entries are not removed, so a cut set for write 2 applies
    // again after each later open.
    m_writeCount = 0;
    if (m_options.resetBoardOnOpen)
        m_board.resetToBootstrap();
    else
        m_board.takeOutput(m_nowUs()); // what came before the open is purged
    return 0;
}

std::int32_t BoardComDriver::ComSetTimeouts(std::uint32_t readInterval,
                                            std::uint32_t readMultiplier,
                                            std::uint32_t readConstant,
                                            std::uint32_t writeMultiplier,
                                            std::uint32_t writeConstant)
{
    if (!m_open)
        return -1;
    const Timeouts timeouts{readInterval, readMultiplier, readConstant, writeMultiplier,
                            writeConstant};
    // Logged even when refused; a refusal leaves the earlier time-outs in force. ComWrite does not
    // consult the write time-outs.
    m_timeouts.push_back(timeouts);
    if (m_options.setTimeoutsResult != 0)
        return m_options.setTimeoutsResult;
    m_current = timeouts;
    return 0;
}

void BoardComDriver::shortenWrite(int writeNumber, std::size_t keepBytes)
{
    m_shortWrites[writeNumber] = keepBytes;
}

std::int32_t BoardComDriver::ComWrite(std::span<const std::uint8_t> bytes)
{
    if (!m_open)
        return -1;
    // Counted before the hang-up check, so a write on a dropped line uses up a number though it
    // sends and logs nothing.
    ++m_writeCount;
    if (m_board.hungUp())
        return 0;

    std::size_t count = bytes.size();
    if (const auto shortWrite = m_shortWrites.find(m_writeCount); shortWrite != m_shortWrites.end())
        count = std::min(count, shortWrite->second);
    const auto sent = bytes.first(count);
    // Logged before the waits, so a read made by a timer that runs inside waitUs comes after this
    // write in the log.
    m_wire.push_back({Direction::ToBoard, m_nowUs(), {sent.begin(), sent.end()}});

    // 10 bit times in microseconds, rounded down: 38400 baud gives 260.
    const std::int64_t byteUs = m_options.wireTime && m_baudRate != 0
                                    ? 10'000'000 / static_cast<std::int64_t>(m_baudRate)
                                    : 0;
    if (byteUs == 0) {
        m_board.receive(sent, m_nowUs());
    } else {
        // Each byte reaches the board when its stop bit has gone out.
        for (const std::uint8_t byte : sent) {
            m_waitUs(byteUs);
            m_board.receive(std::span<const std::uint8_t>(&byte, 1), m_nowUs());
        }
    }
    return static_cast<std::int32_t>(count);
}

void BoardComDriver::pullFromBoard()
{
    for (const std::uint8_t byte : m_board.takeOutput(m_nowUs()))
        m_received.push_back(byte);
}

std::int32_t BoardComDriver::ComRead(std::uint32_t n)
{
    if (!m_open)
        return -1;
    const std::size_t wanted = std::clamp<std::size_t>(n, 1, kBufferSize);

    const std::int64_t start = m_nowUs();
    // Milliseconds to microseconds: multiplier 2, constant 100 and 4 wanted bytes give (2 * 4 +
    // 100) * 1000 = 108,000.
    const std::int64_t totalUs =
        (static_cast<std::int64_t>(m_current.readMultiplier) * static_cast<std::int64_t>(wanted) +
         static_cast<std::int64_t>(m_current.readConstant)) *
        1000;
    // Without a total time-out a real port would wait for ever; a test must not.
    const std::int64_t deadline = start + (totalUs != 0 ? totalUs : m_options.noTimeoutLimitUs);
    const std::int64_t intervalUs = static_cast<std::int64_t>(m_current.readInterval) * 1000;

    pullFromBoard();
    std::size_t seen = m_received.size();
    std::int64_t lastArrival = start;
    while (m_received.size() < wanted && !m_board.hungUp()) {
        const std::int64_t now = m_nowUs();
        if (now >= deadline)
            break;
        // The gap between bytes counts only once something has arrived. Bytes already waiting when
        // the read began count as arriving at its start.
        if (intervalUs != 0 && seen != 0 && now - lastArrival >= intervalUs)
            break;
        // The last step is cut to end at the deadline, and the pull after it still takes bytes due
        // at that moment.
        m_waitUs(std::min(m_options.readStepUs, deadline - now));
        if (m_nowUs() <= now)
            break; // a clock that does not move would keep us here for ever
        pullFromBoard();
        if (m_received.size() != seen) {
            seen = m_received.size();
            lastArrival = m_nowUs();
        }
    }

    // A time-out or hang-up also comes here, so a partial read returns what it has. Surplus bytes
    // stay in m_received for the next read.
    const std::size_t count = std::min(wanted, m_received.size());
    std::copy_n(m_received.begin(), count, m_buffer.begin());
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(count));
    if (count != 0)
        m_wire.push_back(
            {Direction::FromBoard,
             m_nowUs(),
             {m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(count)}});
    return static_cast<std::int32_t>(count);
}

std::int32_t BoardComDriver::ComClose()
{
    if (!m_open)
        return -1;
    m_open = false;
    ++m_closes;
    m_received.clear();
    return 0;
}

std::vector<std::vector<std::uint8_t>> BoardComDriver::writes() const
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& record : m_wire)
        if (record.direction == Direction::ToBoard)
            out.push_back(record.bytes);
    return out;
}

std::vector<std::uint8_t> BoardComDriver::bytesWritten() const
{
    std::vector<std::uint8_t> out;
    for (const auto& record : m_wire)
        if (record.direction == Direction::ToBoard)
            out.insert(out.end(), record.bytes.begin(), record.bytes.end());
    return out;
}

// Bytes still waiting in m_received, or purged by an open or close, are not included.
std::vector<std::uint8_t> BoardComDriver::bytesRead() const
{
    std::vector<std::uint8_t> out;
    for (const auto& record : m_wire)
        if (record.direction == Direction::FromBoard)
            out.insert(out.end(), record.bytes.begin(), record.bytes.end());
    return out;
}
