#pragma once

#include "board_model.h"
#include "com_driver.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How the in-process driver behaves; see BoardComDriver.
struct BoardComOptions
{
    // Only this device opens; empty: every device opens.
    std::string acceptedDevice;
    // What ComOpenDevice answers (after the device check); 0 opens.
    std::int32_t openResult = 0;
    // What ComSetTimeouts answers on an open port; non-zero refuses.
    std::int32_t setTimeoutsResult = 0;
    // Writes take 10 bit times per byte at the opened baud rate.
    bool wireTime = true;
    // Each connect finds a freshly reset board in bootstrap mode, as if
    // a person pressed reset before it.
    bool resetBoardOnOpen = true;
    // How long a read waits between looks at the board.
    std::int64_t readStepUs = 100;
    // A read with no time-out at all (all zero) gives up after this.
    std::int64_t noTimeoutLimitUs = 1'000'000;
};

// The serial port driver for tests: the ComDriver operations on an
// in-process BoardModel, on a clock the test owns. It knows the clock only
// through two callbacks: nowUs() tells the time, waitUs(us) lets time pass
// (a test advances its virtual clock there, and may run its timers).
//
// Writes reach the board byte by byte as they would leave a 38400-baud line
// (10 bit times each, waited through waitUs); reads wait through waitUs in
// small steps until the bytes are there or the read time-out of the last
// ComSetTimeouts (multiplier x n + constant ms) has passed. Everything
// written and read is recorded with its boundaries, so a test can compare a
// whole exchange byte for byte.
class BoardComDriver : public ComDriver
{
public:
    enum class Direction { ToBoard, FromBoard };
    // One write (ToBoard) or one read that returned bytes (FromBoard).
    struct WireRecord
    {
        Direction direction;
        std::int64_t timeUs; // when the write began, or when the read returned
        std::vector<std::uint8_t> bytes;
    };
    using Options = BoardComOptions;

    BoardComDriver(BoardModel& board, std::function<std::int64_t()> nowUs,
                   std::function<void(std::int64_t us)> waitUs, Options options = {});

    std::int32_t ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                               std::uint8_t dataBits, std::uint8_t parity,
                               std::uint8_t stopBits) override;
    std::int32_t ComSetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                std::uint32_t writeConstant) override;
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override;
    std::int32_t ComRead(std::uint32_t n) override;
    std::int32_t ComClose() override;

    const std::array<std::uint8_t, kBufferSize>& ComBuffer() const override { return m_buffer; }
    bool isOpen() const override { return m_open; }
    bool lineGone() const override { return m_open && m_board.hungUp(); }
    // "COM<n>": the in-process board has no device files.
    std::string deviceForPort(std::uint8_t port) const override;

    // Faults: write number `writeNumber` (1 = the first ComWrite after the
    // latest open) delivers only `keepBytes` bytes and returns that count.
    void shortenWrite(int writeNumber, std::size_t keepBytes);

    Options& options() { return m_options; }
    BoardModel& board() { return m_board; }

    // What the test looks at.
    const std::vector<OpenSettings>& opens() const { return m_opens; }
    const std::vector<Timeouts>& timeoutsSet() const { return m_timeouts; }
    int closeCount() const { return m_closes; }
    int writeCount() const { return m_writeCount; }
    const std::vector<WireRecord>& wireLog() const { return m_wire; }
    // The writes to the board since construction (or clearWireLog), one
    // entry per ComWrite, as delivered.
    std::vector<std::vector<std::uint8_t>> writes() const;
    // Every byte delivered to the board, in order.
    std::vector<std::uint8_t> bytesWritten() const;
    // Every byte the PC has read, in order.
    std::vector<std::uint8_t> bytesRead() const;
    void clearWireLog() { m_wire.clear(); }

private:
    void pullFromBoard();

    BoardModel& m_board;
    std::function<std::int64_t()> m_nowUs;
    std::function<void(std::int64_t)> m_waitUs;
    Options m_options;

    bool m_open = false;
    std::uint32_t m_baudRate = 38400;
    Timeouts m_current;
    std::array<std::uint8_t, kBufferSize> m_buffer{};
    std::deque<std::uint8_t> m_received; // arrived from the board, not yet read

    int m_writeCount = 0;
    std::map<int, std::size_t> m_shortWrites;

    std::vector<OpenSettings> m_opens;
    std::vector<Timeouts> m_timeouts;
    int m_closes = 0;
    std::vector<WireRecord> m_wire;
};
