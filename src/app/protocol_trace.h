#pragma once

#include "com_driver.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

// A readable record of everything on the line, for a bug report about a
// real board: one line per write and per read that brought bytes, with the
// time since the trace began, the direction, the bytes in hex and what they
// are: "bootstrap" for the download, the monitor command or report by name,
// "dump", or "unknown". Each line is flushed as it is written.
class ProtocolTrace
{
public:
    explicit ProtocolTrace(std::ostream& out);

    void opened(const std::string& device, std::int32_t result);
    void closed();
    void sent(std::span<const std::uint8_t> bytes);
    // `asked` is the count the read asked for: 32 while a dump is awaited.
    void received(std::span<const std::uint8_t> bytes, std::uint32_t asked);

    // What a write or a read is, as the trace names it.
    static std::string commandMeaning(std::span<const std::uint8_t> bytes);
    static std::string arrivalMeaning(std::span<const std::uint8_t> bytes, std::uint32_t asked);

private:
    void line(const char* direction, std::span<const std::uint8_t> bytes,
              const std::string& meaning);

    std::ostream& m_out;
    std::chrono::steady_clock::time_point m_start;
    // From an open until the image's end record the line carries the
    // bootstrap download.
    bool m_bootstrap = true;
};

// A serial driver that passes everything to another one and, once given a
// ProtocolTrace, records it there.
class TracingComDriver final : public ComDriver
{
public:
    explicit TracingComDriver(ComDriver& driver, ProtocolTrace* trace = nullptr)
        : m_driver(driver), m_trace(trace)
    {
    }
    void setTrace(ProtocolTrace* trace) { m_trace = trace; }

    std::int32_t ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                               std::uint8_t dataBits, std::uint8_t parity,
                               std::uint8_t stopBits) override;
    std::int32_t ComSetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                std::uint32_t writeConstant) override
    {
        return m_driver.ComSetTimeouts(readInterval, readMultiplier, readConstant, writeMultiplier,
                                       writeConstant);
    }
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override;
    std::int32_t ComRead(std::uint32_t n) override;
    std::int32_t ComClose() override;
    Pending ComPending() override { return m_driver.ComPending(); }
    const std::array<std::uint8_t, kBufferSize>& ComBuffer() const override
    {
        return m_driver.ComBuffer();
    }
    bool isOpen() const override { return m_driver.isOpen(); }
    bool lineGone() const override { return m_driver.lineGone(); }
    std::string deviceForPort(std::uint8_t port) const override
    {
        return m_driver.deviceForPort(port);
    }

private:
    ComDriver& m_driver;
    ProtocolTrace* m_trace;
};
