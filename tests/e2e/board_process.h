#pragma once

// tarvik-board as a separate program for end-to-end tests: started with
// pipes on its standard input and output, and helpers that wait on a
// pseudo terminal with generous deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
inline constexpr auto kDeadline = std::chrono::seconds(10);

inline std::string sourcePath(const std::string& relative)
{
    const char* dir = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : TARVIK_SOURCE_DIR_DEFAULT) + "/" + relative;
}

// Reads up to n bytes, waiting at most until the deadline.
inline Bytes readFor(int fd, std::size_t n, Clock::duration limit = kDeadline)
{
    const auto deadline = Clock::now() + limit;
    Bytes out;
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        std::uint8_t buffer[256];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - out.size()));
        if (got <= 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

inline void writeAll(int fd, const Bytes& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
    }
}

// tarvik-board with pipes on its standard input and output.
class BoardProcess
{
public:
    explicit BoardProcess(std::vector<std::string> arguments = {})
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv{const_cast<char*>(TARVIK_BOARD_PROGRAM),
                                    const_cast<char*>("--exit-after"), const_cast<char*>("120")};
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(TARVIK_BOARD_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_console = in[1];
        m_output = out[0];
    }
    ~BoardProcess()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_console);
        ::close(m_output);
    }

    // The next line of its standard output that contains `text`.
    std::string lineWith(const std::string& text)
    {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            for (auto end = m_text.find('\n'); end != std::string::npos; end = m_text.find('\n')) {
                std::string line = m_text.substr(0, end);
                m_text.erase(0, end + 1);
                if (line.find(text) != std::string::npos)
                    return line;
            }
            const Bytes more = readFor(m_output, 256, std::chrono::milliseconds(100));
            m_text.append(more.begin(), more.end());
        }
        return {};
    }
    void command(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(m_console, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The exit status, or -1 when it did not end before the deadline.
    int waitForExit()
    {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_console = -1;
    int m_output = -1;
    std::string m_text;
    bool m_ended = false;
};

} // namespace e2e
