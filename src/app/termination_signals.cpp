#include "termination_signals.h"

#include "target_link.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The handler's end of the pipe; a handler cannot be given any state.
volatile sig_atomic_t g_writeFd = -1;

void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal waiting to be handled.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    // Without the pipe the signals keep their default action: they end the
    // program at once, as before.
    int fds[2];
    if (g_writeFd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fputs("tarvik-debugger: termination signals end the program without closing the "
                   "port\n",
                   stderr);
        return;
    }
    m_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readSignals(); });

    struct sigaction action
    {
    };
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: system calls of the GUI thread go on as if nothing
    // happened; SA_RESETHAND: a second signal is not caught.
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &m_previous[i]);
        // A signal ignored from the start stays ignored: `nohup` asks for
        // exactly that, and a shell ignores SIGINT for its background jobs.
        if (m_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_readFd < 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    delete m_notifier;
    ::close(g_writeFd);
    g_writeFd = -1;
    ::close(m_readFd);
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    const ssize_t count = ::read(m_readFd, numbers, sizeof numbers);
    // The first signal decides; any later one meets a program already
    // ending.
    if (count > 0 && m_onSignal)
        m_onSignal(numbers[0]);
}

void endOnSignal(TargetLink& link, int signal)
{
    if (link.TargetOpen)
        link.CloseTarget();
    QCoreApplication::exit(exitStatusForSignal(signal));
}
