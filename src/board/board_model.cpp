/*
 * Routes bytes and time between the parts of the board. Calls that carry a time go through
 * advanceTo() first, which runs the program, puts due replies on the line and closes quiet runs in
 * the log, so that what follows sees the board as it stands at that moment. Received bytes go to
 * the bootstrap loader until the image is complete and to the monitor from then on. Replies
 * collect in m_line until takeOutput() fetches them.
 */
#include "board_model.h"

#include "cpu/c166_registers.h"
#include "hex_text.h"

#include <algorithm>
#include <utility>

BoardModel::BoardModel(BoardConfig config) : m_config(std::move(config)) {}

std::uint16_t BoardModel::psw() const
{
    return m_memory.wordAt(c166::kPsw);
}

std::uint16_t BoardModel::port2() const
{
    return m_memory.wordAt(c166::kP2);
}

void BoardModel::receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs)
{
    // Replies already due leave the transmit buffer first; otherwise bytes could be counted as
    // overrun although there was room.
    advanceTo(nowUs);
    if (m_line.hungUp())
        return;
    // A board busy sending does not read: what arrives meanwhile is lost.
    for (const std::uint8_t byte : bytes) {
        // Asked again for each byte, since a command completed by one byte may queue a reply that
        // fills the buffer for the next.
        if (m_line.full(m_config))
            m_log.skip(SkippedKind::Overrun, byte, m_nowUs);
        else
            receiveByte(byte);
    }
}

void BoardModel::receiveByte(std::uint8_t byte)
{
    BoardParts board = parts();
    if (phase() == BoardPhase::Monitor) {
        m_monitor.byte(board, byte);
        return;
    }
    if (m_loader.byte(board, byte) != BootstrapLoader::Outcome::Loaded)
        return;
    const std::uint32_t start = m_loader.startAddress(m_loaded);
    m_monitor.start(board, start);
    m_log.note("image: " + std::to_string(m_loader.recordCount()) +
               " records; monitor ready, program stopped at " + hexAddress(start));
}

void BoardModel::advanceTo(std::int64_t nowUs)
{
    // A caller with an older time does not turn the clock back; the later time stays in force.
    m_nowUs = std::max(m_nowUs, nowUs);
    // The program runs before the line is served, so a stop report whose time has already come
    // goes out in this same call.
    if (phase() == BoardPhase::Monitor) {
        BoardParts board = parts();
        m_monitor.advance(board);
    }
    m_line.putOnLine(m_nowUs, m_config, m_log);
    m_log.logSkipped(m_nowUs - kSkippedQuietUs, m_config.transmitBufferBytes);
}

std::vector<std::uint8_t> BoardModel::takeOutput(std::int64_t nowUs, std::size_t limit)
{
    advanceTo(nowUs);
    return m_line.take(limit);
}

std::optional<std::int64_t> BoardModel::nextWakeUs() const
{
    std::optional<std::int64_t> wake;
    const auto earliest = [&wake](std::optional<std::int64_t> at) {
        if (at)
            wake = std::min(wake.value_or(*at), *at);
    };
    earliest(m_line.nextDueUs(m_config));
    earliest(m_log.nextWakeUs());
    if (phase() == BoardPhase::Monitor)
        earliest(m_monitor.nextWakeUs(m_config, m_nowUs));
    return wake;
}

bool BoardModel::monitorServes(const std::string& what)
{
    if (phase() == BoardPhase::Monitor && !m_line.hungUp())
        return true;
    // Outside the monitor phase or on a dead line the trigger leaves only this log line.
    m_log.note(what + " ignored: the monitor is not running");
    return false;
}

bool BoardModel::stopWith(char letter, std::int64_t nowUs)
{
    advanceTo(nowUs);
    if (!monitorServes(std::string("stop ") + letter))
        return false;
    BoardParts board = parts();
    m_monitor.stopWith(board, letter);
    return true;
}

bool BoardModel::resetProgram(std::int64_t nowUs)
{
    advanceTo(nowUs);
    if (!monitorServes("reset"))
        return false;
    BoardParts board = parts();
    m_monitor.resetProgram(board);
    return true;
}

void BoardModel::setStepsPerSecond(std::uint32_t rate, std::int64_t nowUs)
{
    // Time up to now is run at the old pace, and restartPace() then counts from zero. Without it
    // the whole time since the run began would be measured at the new rate.
    advanceTo(nowUs);
    m_config.pace = BoardPace::Rate;
    m_config.stepsPerSecond = rate;
    m_monitor.restartPace(m_nowUs);
}

void BoardModel::setClock(std::uint32_t clockHz, std::int64_t nowUs)
{
    advanceTo(nowUs);
    m_config.pace = BoardPace::Clock;
    m_config.clockHz = clockHz;
    m_monitor.restartPace(m_nowUs);
}

void BoardModel::setFullSpeed(std::int64_t nowUs)
{
    advanceTo(nowUs);
    m_config.pace = BoardPace::FullSpeed;
    m_monitor.restartPace(m_nowUs);
}

// The configuration, the clock and the earlier log lines stay. Clearing the line also ends a
// hang-up, and clearing the monitor drops the breakpoints and a pending short dump.
void BoardModel::resetToBootstrap()
{
    m_loader.reset();
    m_memory.clear();
    m_loaded.clear();
    m_monitor.clear();
    m_line.clear(m_nowUs);
    m_log.note("reset: bootstrap loader waits for the zero byte");
}

// A running program is not stopped by this; while the line is dead, send() drops its reports.
void BoardModel::hangUp()
{
    m_line.hangUp();
    m_log.note("hang-up: the line is dead");
}

void BoardModel::injectGarbage(std::span<const std::uint8_t> bytes, std::int64_t nowUs)
{
    advanceTo(nowUs);
    m_log.note("garbage: " + std::to_string(bytes.size()) + " bytes");
    // Garbage takes the way of a normal reply: it waits out the latency and queues behind bytes
    // still going out, so it never lands inside a reply already queued.
    m_line.send(bytes, m_nowUs, m_config);
}

void BoardModel::sendUnknownReport(std::int64_t nowUs, char letter)
{
    advanceTo(nowUs);
    m_log.note(std::string("unknown report ") + letter);
    m_line.sendReport(letter, 0, 0, 0, m_nowUs, m_config);
}
