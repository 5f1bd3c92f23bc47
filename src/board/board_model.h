#pragma once

#include "board_config.h"
#include "board_line.h"
#include "board_log.h"
#include "board_memory.h"
#include "board_monitor.h"
#include "bootstrap_loader.h"
#include "cpu/c166_core.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// A C167 board reset into its bootstrap loader, followed by the second-stage
// loader and the monitor program that the download brings up, with the
// program executed by a C166 core. Fed bytes from the PC, it gives bytes
// back; it has no clock of its own: every call says what time it is
// (microseconds, never going back), and a reply becomes available at the
// time it would have crossed the line.
//
// The parts, each in a file of its own: the line with its reply queues
// (BoardLine), the log (BoardLog), the bootstrap loader (BootstrapLoader),
// the monitor (BoardMonitor) and the core (c166::Core). This class holds
// them and routes the bytes and the time.
//
// After the image the program stands stopped at its start address (the
// image's start record if it has one, else its lowest loaded address) and
// the board says nothing until a command comes.
class BoardModel
{
public:
    static constexpr std::uint8_t kEsc = BoardMonitor::kEsc;
    static constexpr std::size_t kReportSize = BoardMonitor::kReportSize;
    static constexpr std::size_t kDumpSize = BoardMonitor::kDumpSize;
    static constexpr std::uint16_t kTrapWord = BoardMonitor::kTrapWord;
    static constexpr std::size_t kMaxUntakenBytes = BoardLine::kMaxUntakenBytes;
    static constexpr std::int64_t kSkippedQuietUs = BoardLog::kQuietUs;

    explicit BoardModel(BoardConfig config = {});

    // Bytes from the PC that have arrived by nowUs.
    void receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs);
    // Lets the program run up to nowUs (stopping where it stops).
    void advanceTo(std::int64_t nowUs);
    // The bytes the board has put on the line by nowUs, oldest first; at
    // most `limit` of them (the rest wait for the next call).
    std::vector<std::uint8_t> takeOutput(std::int64_t nowUs, std::size_t limit = SIZE_MAX);
    // When something next happens on its own: the next byte due, a run of
    // skipped bytes to write to the log, or, while the program runs, a
    // little later than now. None when idle.
    std::optional<std::int64_t> nextWakeUs() const;

    // Triggers, as if from outside the program.
    // A stop report ("A", "C", "I", "M", "N" or "S") at the current IP; the
    // program stops ("N" as an NMI: TFR says so). False (and nothing sent)
    // outside the monitor.
    bool stopWith(char letter, std::int64_t nowUs);
    // The program resets on its own: an "R" report, then the board waits
    // for the start address. False outside the monitor.
    bool resetProgram(std::int64_t nowUs);
    // The person presses reset with the bootstrap pin set: everything but
    // the configuration starts afresh.
    void resetToBootstrap();
    // The line goes dead: nothing more in or out until resetToBootstrap().
    void hangUp();
    // Puts bytes on the line that belong to no message.
    void injectGarbage(std::span<const std::uint8_t> bytes, std::int64_t nowUs);
    // A 4-byte report whose letter the PC does not know.
    void sendUnknownReport(std::int64_t nowUs, char letter = 'X');
    // Instructions a second from nowUs on (BoardPace::Rate).
    void setStepsPerSecond(std::uint32_t rate, std::int64_t nowUs);
    // The pace of a C167 at clockHz from nowUs on (BoardPace::Clock), or
    // full speed.
    void setClock(std::uint32_t clockHz, std::int64_t nowUs);
    void setFullSpeed(std::int64_t nowUs);
    // The next dump stops after faults.shortDumpBytes bytes.
    void shortenNextDump() { m_monitor.shortenNextDump(); }

    // What a test looks at.
    BoardConfig& config() { return m_config; }
    const BoardConfig& config() const { return m_config; }
    BoardPhase phase() const { return m_loader.phase(); }
    bool hungUp() const { return m_line.hungUp(); }
    bool running() const { return m_monitor.running(); }
    std::uint32_t ip() const { return m_monitor.core().address(); }
    std::uint32_t startAddress() const { return m_monitor.startAddress(); }
    // R0..R15 of the register bank the program uses.
    std::array<std::uint16_t, 16> registers() const { return c166::Core::registers(m_memory); }
    std::uint16_t psw() const;
    std::uint16_t port2() const;
    // Instructions the program has executed since its last reset.
    std::uint64_t stepCount() const { return m_monitor.core().instructions(); }
    const c166::Core& core() const { return m_monitor.core(); }
    const std::set<std::uint32_t>& breakpoints() const { return m_monitor.breakpoints(); }
    const std::vector<std::uint8_t>& stage2Bytes() const { return m_loader.stage2Bytes(); }
    const BoardMemory& memory() const { return m_memory; }
    std::uint8_t memoryByte(std::uint32_t address) const { return m_memory.byteAt(address); }
    void setMemoryByte(std::uint32_t address, std::uint8_t value)
    {
        m_memory.setByte(address, value);
    }
    const LoadedRanges& loadedRanges() const { return m_loaded; }
    // Reply bytes waiting to go out, and bytes out on the line not taken.
    std::size_t transmitQueued() const { return m_line.queued(); }
    std::size_t untaken() const { return m_line.untaken(); }
    std::size_t recordCount() const { return m_loader.recordCount(); }
    // The latest log lines (the oldest are dropped beyond a thousand).
    const std::deque<std::string>& log() const { return m_log.lines(); }
    // Called with every log line as it is made.
    void setLogListener(std::function<void(const std::string&)> listener)
    {
        m_log.setListener(std::move(listener));
    }

private:
    BoardParts parts() { return {m_config, m_log, m_line, m_memory, m_loaded, m_nowUs}; }
    void receiveByte(std::uint8_t byte);
    bool monitorServes(const std::string& what);

    BoardConfig m_config;
    std::int64_t m_nowUs = 0;
    BoardLog m_log;
    BoardLine m_line;
    BootstrapLoader m_loader;
    BoardMemory m_memory;
    LoadedRanges m_loaded;
    BoardMonitor m_monitor;
};
