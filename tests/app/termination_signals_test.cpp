// SIGTERM, SIGINT and SIGHUP end the message loop as the exit button does:
// the port is closed, its exclusive hold released, and the loop's status
// is 128 + the signal.
#include "termination_signals.h"

#include "pseudo_terminal.h"
#include "row_name.h"
#include "serial_port.h"
#include "target_link.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>

namespace {

// The terminal's exclusive flag (TIOCEXCL) as a fresh opener finds it; -1
// when it cannot be opened (a user who is not root meets a flag left set as
// EBUSY).
int exclusiveFlagOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int flag = -1;
    if (::ioctl(fd, TIOCGEXCL, &flag) != 0)
        flag = -1;
    ::close(fd);
    return flag;
}

sighandler_t dispositionOf(int signal)
{
    struct sigaction current
    {
    };
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// Sets a signal's disposition for one scope: a test process may have been
// started with SIGINT or SIGHUP ignored (a background job, nohup).
class ScopedDisposition
{
public:
    ScopedDisposition(int signal, sighandler_t handler) : m_signal(signal)
    {
        struct sigaction action
        {
        };
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &m_previous);
    }
    ~ScopedDisposition() { ::sigaction(m_signal, &m_previous, nullptr); }
    ScopedDisposition(const ScopedDisposition&) = delete;
    ScopedDisposition& operator=(const ScopedDisposition&) = delete;

private:
    int m_signal;
    struct sigaction m_previous
    {
    };
};

struct SignalCase
{
    const char* name;
    int signal;
    friend void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }
};

class EndOnSignal : public testing::TestWithParam<SignalCase>
{
};

TEST_P(EndOnSignal, ClosesThePortAndEndsTheLoopWithTheSignalsStatus)
{
    const int signal = GetParam().signal;
    const ScopedDisposition caughtByDefault(signal, SIG_DFL);
    const PseudoTerminal pty;
    SerialPort port;
    TargetLink link(port);
    ASSERT_TRUE(link.OpenTarget(pty.slavePath()));
    int flag = 0;
    ASSERT_EQ(::ioctl(port.ComHandle(), TIOCGEXCL, &flag), 0);
    ASSERT_EQ(flag, 1) << "the port is held exclusively while open";

    int status = 0;
    {
        const TerminationSignals watcher([&link](int caught) { endOnSignal(link, caught); });
        QTimer::singleShot(0, [signal] { ::raise(signal); });
        // A loop the signal does not end fails here rather than hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        guard.start(30000);
        status = QCoreApplication::exec();
        EXPECT_EQ(dispositionOf(signal), SIG_DFL) << "a second signal is not caught";
    }
    EXPECT_EQ(status, 128 + signal);
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(exclusiveFlagOf(pty.slavePath()), 0) << "the exclusive flag is released";
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, EndOnSignal,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Int", SIGINT},
                                         SignalCase{"Hup", SIGHUP}),
                         RowName());

void ignoreSignal(int) {}

TEST(TerminationSignals, PutBackWhatWasSetBeforeAndLeaveIgnoredSignalsIgnored)
{
    const ScopedDisposition term(SIGTERM, SIG_DFL);
    const ScopedDisposition interrupt(SIGINT, &ignoreSignal);
    const ScopedDisposition hangUp(SIGHUP, SIG_IGN);
    {
        const TerminationSignals watcher([](int) {});
        EXPECT_NE(dispositionOf(SIGTERM), SIG_DFL);
        EXPECT_NE(dispositionOf(SIGINT), &ignoreSignal);
        EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN) << "as nohup asked";
    }
    EXPECT_EQ(dispositionOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(dispositionOf(SIGINT), &ignoreSignal);
    EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
}

TEST(TerminationSignals, ExitStatusIsWhatAShellShowsForTheSignal)
{
    EXPECT_EQ(exitStatusForSignal(SIGTERM), 143);
    EXPECT_EQ(exitStatusForSignal(SIGINT), 130);
    EXPECT_EQ(exitStatusForSignal(SIGHUP), 129);
}

} // namespace
