#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Another process with a device open, until the test lets it go. It closes
// `closeInChild` first (a pseudo terminal's master, say: a process that
// holds both sides is the line's peer).
class DeviceHolder
{
public:
    explicit DeviceHolder(const std::string& path, int closeInChild = -1)
    {
        int ready[2];
        int release[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (closeInChild >= 0)
                ::close(closeInChild);
            ::close(release[1]);
            ::close(ready[0]);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            char byte = fd >= 0 ? 'y' : 'n';
            [[maybe_unused]] ssize_t ignored = ::write(ready[1], &byte, 1);
            ignored = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y') << "the holder could not open " << path;
        ::close(ready[0]);
    }
    ~DeviceHolder()
    {
        ::close(m_release);
        ::waitpid(m_pid, nullptr, 0);
    }
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
};
