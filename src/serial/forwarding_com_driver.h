/*
 * Passes each virtual call of the driver interface on to one wrapped driver and returns its result
 * unchanged. It keeps no state but the reference, so open state, buffer and error code are those
 * of the wrapped driver. ComOpen is not virtual and so is inherited, not forwarded.
 */
#pragma once

#include "com_driver.h"

// A driver that hands every call to another one: a base for drivers that
// look at or change a few of the calls (counting the bytes, say) and leave
// the rest as they are.
class ForwardingComDriver : public ComDriver
{
public:
    // The driver is borrowed, not owned: it must outlive this object.
    explicit ForwardingComDriver(ComDriver& driver) : m_driver(driver) {}

    std::int32_t ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                               std::uint8_t dataBits, std::uint8_t parity,
                               std::uint8_t stopBits) override
    {
        return m_driver.ComOpenDevice(device, baudRate, dataBits, parity, stopBits);
    }
    std::int32_t ComSetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                std::uint32_t writeConstant) override
    {
        return m_driver.ComSetTimeouts(readInterval, readMultiplier, readConstant, writeMultiplier,
                                       writeConstant);
    }
    std::int32_t ComWrite(std::span<const std::uint8_t> bytes) override
    {
        return m_driver.ComWrite(bytes);
    }
    std::int32_t ComRead(std::uint32_t n) override { return m_driver.ComRead(n); }
    std::int32_t ComClose() override { return m_driver.ComClose(); }
    // The base class has a default for this call, as for lineGone, lastSystemError and
    // settingsInForce. Without the forward it would compile but answer Unknown whatever the
    // wrapped driver knows.
    Pending ComPending() override { return m_driver.ComPending(); }
    // This is the wrapped driver's own buffer, the one its ComRead fills.
    const std::array<std::uint8_t, kBufferSize>& ComBuffer() const override
    {
        return m_driver.ComBuffer();
    }
    bool isOpen() const override { return m_driver.isOpen(); }
    bool lineGone() const override { return m_driver.lineGone(); }
    std::int32_t lastSystemError() const override { return m_driver.lastSystemError(); }
    std::optional<OpenSettings> settingsInForce() const override
    {
        return m_driver.settingsInForce();
    }
    std::string deviceForPort(std::uint8_t port) const override
    {
        return m_driver.deviceForPort(port);
    }

protected:
    ComDriver& m_driver;
};
