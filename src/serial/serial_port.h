#pragma once

#include "com_driver.h"
#include "deadline.h"
#include "linux_termios.h"
#include "serial_system.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

// True for the thirteen baud rates the driver accepts: 600, 1200, 2400, 4800,
// 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000 and 256000.
bool isAcceptedBaudRate(std::uint32_t baudRate);
// 0 when baud rate, data bits (4 to 8), parity code (0 to 2) and stop-bits
// code (0 or 2) are all accepted, else -1. Checked in that order.
std::int32_t checkLineSettings(const LineSettings& settings);

// The serial port driver on a Linux terminal device (termios). One instance
// owns at most one open port; the destructor closes a port still open.
//
// COM<n> is /dev/ttyS<n-1>, unless the environment variable TARVIK_COM<n>
// names another device (TARVIK_COM1=/dev/ttyUSB0).
//
// ComOpen checks, in this order: port number (-1, nothing opened); a port
// already open (-2, that port untouched); opening the device read/write and
// exclusively, refused for a second opener in this or any other process
// (-3, ComLastError set, nothing kept open); reading the terminal settings
// (-4, e.g. /dev/null or a plain file); baud rate, data bits, parity, stop
// bits (-1); applying the raw line (-5, ComLastError and ComErrorText set;
// 4 data bits cannot be expressed on Linux and end here, as does a baud rate
// the device cannot make). From -4 on the device stays open and ComOpen
// answers -2 until ComClose. On success the queues are purged, DTR and RTS
// are off, low latency is asked for, and ComConnected is true.
//
// Time-outs, as ComSetTimeouts sets them (all 0 after ComOpen):
// - ComRead(n) returns when n bytes are there, or when readMultiplier x n +
//   readConstant ms have passed since it began, or, with readInterval not 0,
//   when more than readInterval ms pass between two bytes; with what came.
//   A total of 0 takes only what is already there.
// - ComWrite returns when all bytes are handed to the device or
//   writeMultiplier x length + writeConstant ms have passed, with the count
//   written; within the same time it then waits until the device has sent
//   them. ComLastError is 0 after a complete write, ETIMEDOUT when time ran
//   out, else the failing call's errno.
//
// ComPending asks the system, without waiting, whether the device has bytes
// to read or has hung up: Nothing when it has neither, Something when it has
// either (or the line is already known to be gone), Unknown with no port
// open or when the look itself fails.
//
// A line that goes away (adapter unplugged, far side of a pseudo terminal
// closed) is noticed by the first read or write that meets it: that call
// returns its count at once, lineGone() is true from then on, and every
// further ComRead and ComWrite returns 0 at once with ComLastError set, until
// ComClose. No signal reaches the process: the port is never made the
// controlling terminal (no SIGHUP), and SIGPIPE is held back around writes
// to a device that is not a terminal (a terminal never raises it).
class SerialPort final : public ComDriver
{
public:
    // ComHandle when no port is open. 0 would be a valid descriptor.
    static constexpr int kNoHandle = -1;

    SerialPort();
    // A driver on other system calls (tests); the system must outlive it.
    explicit SerialPort(SerialSystem& system);
    ~SerialPort() override;

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    std::int32_t ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                               std::uint8_t dataBits, std::uint8_t parity,
                               std::uint8_t stopBits) override;
    // 0, or -1 with no port open, or -2 when the line is gone.
    std::int32_t ComSetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                std::uint32_t writeConstant) override;
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override;
    // n above 256 reads 256.
    std::int32_t ComRead(std::uint32_t n) override;
    std::int32_t ComClose() override;
    Pending ComPending() override;

    const std::array<std::uint8_t, kBufferSize>& ComBuffer() const override { return m_buffer; }
    bool isOpen() const override { return m_handle != kNoHandle; }
    bool lineGone() const override { return m_lineGone; }
    std::int32_t lastSystemError() const override { return m_lastError; }
    std::optional<OpenSettings> settingsInForce() const override;
    std::string deviceForPort(std::uint8_t port) const override;

    // The open device's file descriptor, or kNoHandle.
    int ComHandle() const { return m_handle; }
    // True from a fully successful ComOpen until ComClose.
    bool ComConnected() const { return m_connected; }
    // errno of the last failing system call (and of every write attempt).
    std::int32_t ComLastError() const { return m_lastError; }
    // The system's text for ComLastError when applying the settings failed.
    const std::string& ComErrorText() const { return m_errorText; }
    const Timeouts& timeouts() const { return m_timeouts; }
    // True when the device driver took the low-latency request on open.
    bool lowLatency() const { return m_lowLatency; }

private:
    enum class Wait { Ready, TimedOut, HungUp, Failed };

    Wait waitFor(short events, const Deadline& until);
    void waitUntilSent(const Deadline& until);
    void markGone(int error);
    bool refuseClosed();

    SerialSystem& m_system;
    int m_handle = kNoHandle;
    bool m_connected = false;
    // The device is a terminal (it never raises SIGPIPE), and one with a
    // wire whose bytes ComWrite waits out (not a pseudo terminal).
    bool m_terminal = false;
    bool m_wire = false;
    bool m_lineGone = false;
    int m_goneError = 0;
    bool m_lowLatency = false;
    bool m_setExclusive = false;
    std::int32_t m_lastError = 0;
    std::string m_errorText;
    Timeouts m_timeouts;
    LineSettings m_line;
    std::array<std::uint8_t, kBufferSize> m_buffer{};
};
