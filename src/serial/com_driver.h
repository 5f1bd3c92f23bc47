#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The five operations of a serial port driver, with the driver's result
// codes. The target link talks to the board only through this interface:
// SerialPort implements it on a real (termios) device, and tests implement
// it on the in-process virtual board.
//
// Results: ComOpen 0, or -1 (bad port number or setting), -2 (a port is
// already open), -3 (device did not open), -4 (current settings not
// readable), -5 (settings not applied). ComSetTimeouts 0, -1 (no port),
// -2 (values refused). ComWrite/ComRead: the byte count, or -1 (no port).
// ComClose 0, or -1 (no port). ComPending, which reads nothing and never
// waits: see Pending.
class ComDriver
{
public:
    static constexpr std::size_t kBufferSize = 256;

    // What a look at the line that does not wait finds. Nothing: no byte is
    // waiting and the line is as it was, so a read now could only wait out
    // its time-out. Something: bytes, or a line that has hung up, are there
    // for a read to take. Unknown: the driver cannot tell without reading
    // (no port open, or a driver without the look); a read then does it.
    enum class Pending { Nothing, Something, Unknown };

    // What one ComOpenDevice call asked for (ComOpen asks for the device its
    // port number names).
    struct OpenSettings
    {
        std::string device;
        std::uint32_t baudRate = 0;
        std::uint8_t dataBits = 0;
        std::uint8_t parity = 0;
        std::uint8_t stopBits = 0;
    };
    // Time-outs in milliseconds, in the order ComSetTimeouts takes them.
    struct Timeouts
    {
        std::uint32_t readInterval = 0;
        std::uint32_t readMultiplier = 0;
        std::uint32_t readConstant = 0;
        std::uint32_t writeMultiplier = 0;
        std::uint32_t writeConstant = 0;
    };

    virtual ~ComDriver() = default;

    // Opens COM<port> (1 to 9); checks the number, then opens the device
    // that this port number names.
    std::int32_t ComOpen(std::uint8_t port, std::uint32_t baudRate, std::uint8_t dataBits,
                         std::uint8_t parity, std::uint8_t stopBits);
    // Opens a device by its path, with the same checks and settings as
    // ComOpen after the port number.
    virtual std::int32_t ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                                       std::uint8_t dataBits, std::uint8_t parity,
                                       std::uint8_t stopBits) = 0;
    virtual std::int32_t ComSetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                        std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                        std::uint32_t writeConstant) = 0;
    virtual std::int32_t ComWrite(std::span<const std::uint8_t> bytes) = 0;
    // Reads up to n (1 to 256) bytes into ComBuffer from its first byte.
    virtual std::int32_t ComRead(std::uint32_t n) = 0;
    virtual std::int32_t ComClose() = 0;
    // Looks at the line without reading or waiting.
    virtual Pending ComPending() { return Pending::Unknown; }

    virtual const std::array<std::uint8_t, kBufferSize>& ComBuffer() const = 0;
    virtual bool isOpen() const = 0;
    // True once the open line has hung up (adapter unplugged, peer closed).
    virtual bool lineGone() const { return false; }
    // The system's error code (errno) after the last failing call, as the
    // driver kept it: why an open failed. 0 when not known.
    virtual std::int32_t lastSystemError() const { return 0; }
    // The line settings in force on the open port as the device reports
    // them, or nothing when no port is open or they cannot be read back.
    virtual std::optional<OpenSettings> settingsInForce() const { return std::nullopt; }

    // The device that COM<port> stands for.
    virtual std::string deviceForPort(std::uint8_t port) const = 0;
};
