#pragma once

// A pseudo terminal whose slave no one holds until a test opens it: the
// master stays with the test, the slave is a free port for the code under
// test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(::grantpt(m_master), 0);
        EXPECT_EQ(::unlockpt(m_master), 0);
        char name[128] = {};
        EXPECT_EQ(::ptsname_r(m_master, name, sizeof name), 0);
        m_slavePath = name;
    }
    ~PseudoTerminal() { ::close(m_master); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

private:
    int m_master = -1;
    std::string m_slavePath;
};
