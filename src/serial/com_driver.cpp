/*
 * Rejects port numbers outside 1 to 9 before looking up and opening the device.
 */
#include "com_driver.h"

std::int32_t ComDriver::ComOpen(std::uint8_t port, std::uint32_t baudRate, std::uint8_t dataBits,
                                std::uint8_t parity, std::uint8_t stopBits)
{
    if (port < 1 || port > 9)
        return -1;
    return ComOpenDevice(deviceForPort(port), baudRate, dataBits, parity, stopBits);
}
