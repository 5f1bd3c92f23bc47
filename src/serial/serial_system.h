#pragma once

#include "linux_termios.h"

#include <chrono>
#include <cstddef>

#include <poll.h>
#include <sys/types.h>

// The system calls under the serial driver's blocking loops and under its
// settings step. The driver uses SerialSystem::real(); a test hands it a
// subclass that makes some calls fail (EINTR, EAGAIN, a refused setting) and
// passes the rest on to this base class, to prove the driver's answers.
// Each call behaves like its POSIX namesake: a result below 0 means failure,
// with errno set.
class SerialSystem
{
public:
    virtual ~SerialSystem() = default;

    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* bytes, std::size_t size);
    // Waits for events on one descriptor, to the nanosecond (ppoll).
    virtual int poll(pollfd& entry, std::chrono::nanoseconds timeout);
    // applyLineSettings (linux_termios.h).
    virtual int applyLine(int fd, const LineSettings& settings);

    // The plain system calls, shared by every driver that is given no other.
    static SerialSystem& real();
};
