#pragma once

#include "com_driver.h"

// Placeholder until the termios driver lands.
class SerialPort final : public ComDriver
{
public:
    ~SerialPort() override { ComClose(); }
    std::int32_t ComOpenDevice(const std::string&, std::uint32_t, std::uint8_t, std::uint8_t,
                               std::uint8_t) override
    {
        return -3;
    }
    std::int32_t ComSetTimeouts(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t) override
    {
        return -1;
    }
    std::int32_t ComWrite(std::span<const std::uint8_t>) override { return -1; }
    std::int32_t ComRead(std::uint32_t) override { return -1; }
    std::int32_t ComClose() override { return -1; }
    const std::array<std::uint8_t, kBufferSize>& ComBuffer() const override { return m_buffer; }
    bool isOpen() const override { return false; }
    std::string deviceForPort(std::uint8_t port) const override
    {
        return "/dev/ttyS" + std::to_string(port - 1);
    }

private:
    std::array<std::uint8_t, kBufferSize> m_buffer{};
};
