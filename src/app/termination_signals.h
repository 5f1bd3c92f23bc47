#pragma once

#include <csignal>
#include <functional>
#include <iterator>

class QSocketNotifier;
class TargetLink;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so that a
// program ended by `kill`, Ctrl+C or a closed terminal can end as the exit
// button ends it. The signal handler only writes the signal's number into a
// pipe (the one thing it may safely do); a socket notifier reads it in the
// event loop and calls `onSignal`.
//
// A second signal of the same kind ends the program at once (the handler is
// set for one delivery), for a program that does not get to its event loop.
// A signal that was ignored when the watch began stays ignored.
// One instance at a time (a second one watches nothing); the destructor puts
// back what was set before.
class TerminationSignals
{
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    int m_readFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[std::size(kSignals)];
};

// 128 + the signal's number: what a shell reports for a program the signal
// ended.
constexpr int exitStatusForSignal(int signal)
{
    return 128 + signal;
}

// The end on a signal: what the exit button does (the link closed, which
// releases the port and its exclusive hold) and the message loop ended with
// exitStatusForSignal. A handler still at work, such as a download, meets
// the closed port and returns.
void endOnSignal(TargetLink& link, int signal);
