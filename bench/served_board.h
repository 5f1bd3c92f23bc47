#pragma once

// What the benchmarks that drive the real window against tarvik-board
// share: the source tree's files, Qt's events until a condition holds, and
// tarvik-board serving a pseudo terminal with its console on a pipe.
#include "board_args.h"

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

inline std::string sourcePath(const std::string& relative)
{
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(root != nullptr ? root : TARVIK_SOURCE_DIR_DEFAULT) + "/" + relative;
}

// Handles Qt's events until `done` holds or `timeoutMs` have passed; whether
// it holds.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 10'000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// tarvik-board on a pseudo terminal linked at `link`, its console on a pipe;
// its byte trace to TARVIK_BENCH_TRACE when that is set, and the arguments
// of TARVIK_BENCH_BOARD_ARGS after its own.
class ServedBoard
{
public:
    explicit ServedBoard(const std::string& link)
    {
        int console[2];
        if (::pipe(console) != 0)
            return;
        const char* trace = std::getenv("TARVIK_BENCH_TRACE");
        std::vector<std::string> options{"--link", link, "--exit-after", "900"};
        if (trace != nullptr)
            options.push_back("--trace");
        const BoardArguments arguments(TARVIK_BOARD_PROGRAM, options);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = trace != nullptr ? ::open(trace, O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                             : ::open("/dev/null", O_RDWR);
            ::dup2(console[0], STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::close(console[1]);
            ::execv(TARVIK_BOARD_PROGRAM, arguments.argv());
            ::_exit(127);
        }
        ::close(console[0]);
        m_console = console[1];
        for (int i = 0; i < 200 && ::access(link.c_str(), F_OK) != 0; ++i)
            ::usleep(10'000);
    }
    ~ServedBoard()
    {
        ::close(m_console);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ServedBoard(const ServedBoard&) = delete;
    ServedBoard& operator=(const ServedBoard&) = delete;

    // A line on its console.
    void command(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(m_console, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
    }

private:
    pid_t m_pid = -1;
    int m_console = -1;
};

} // namespace bench
