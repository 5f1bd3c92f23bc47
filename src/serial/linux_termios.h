#pragma once

#include <cstdint>

// Line settings in the codes ComOpen takes: parity 0 none, 1 odd, 2 even;
// stop bits 0 one, 2 two.
struct LineSettings
{
    std::uint32_t baudRate = 38400;
    std::uint8_t dataBits = 8;
    std::uint8_t parity = 0;
    std::uint8_t stopBits = 0;
};

// These functions talk to the kernel's termios2 interface, which is the only
// way to set any baud rate (BOTHER) on Linux. Its header cannot be included
// together with <termios.h>, so they live in a file of their own.

// Makes the terminal on fd a raw 8-bit line with these settings: no input or
// output processing, no echo, no flow control of any kind, receiver on, modem
// lines ignored (CLOCAL), reads that never wait by themselves (VMIN 0,
// VTIME 0); the other control characters keep their values. Then switches DTR
// and RTS off where the device has them. Returns 0, or -1 with errno set
// (EINVAL for settings the terminal interface cannot express, such as 4 data
// bits, and for a baud rate the device driver replaced by another one).
int applyLineSettings(int fd, const LineSettings& settings);

// Reads the baud rate, data bits, parity and stop bits in force on fd.
// Returns 0, or -1 with errno set.
int readLineSettings(int fd, LineSettings& settings);

// Asks the device driver to hand received bytes on at once instead of
// batching them (ASYNC_LOW_LATENCY). True when the driver has the mode on.
bool requestLowLatency(int fd);
