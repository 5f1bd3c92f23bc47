/*
 * Passes each call on once, with no retry, so a failure such as EINTR reaches the caller with
 * errno as set.
 */
#include "serial_system.h"

#include <ctime>

#include <unistd.h>

ssize_t SerialSystem::read(int fd, void* buffer, std::size_t size)
{
    // Without the leading :: this would call itself without end.
    return ::read(fd, buffer, size);
}

ssize_t SerialSystem::write(int fd, const void* bytes, std::size_t size)
{
    return ::write(fd, bytes, size);
}

int SerialSystem::poll(pollfd& entry, std::chrono::nanoseconds timeout)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // The nanosecond field takes only what whole seconds leave: 1.5 s becomes 1 and 500000000.
    const timespec span{static_cast<time_t>(seconds.count()),
                        static_cast<long>((timeout - seconds).count())};
    return ::ppoll(&entry, 1, &span, nullptr);
}

int SerialSystem::applyLine(int fd, const LineSettings& settings)
{
    return applyLineSettings(fd, settings);
}

SerialSystem& SerialSystem::real()
{
    // Built on the first call, once even when threads race.
    static SerialSystem system;
    return system;
}
