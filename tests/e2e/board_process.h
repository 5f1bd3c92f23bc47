#pragma once

// tarvik-board as a separate program for end-to-end tests: started with
// pipes on its standard input and output, and helpers that wait on a
// pseudo terminal with generous deadlines.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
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

// A user that TIOCEXCL binds, for a test that runs as root: nobody. None
// when the test runs as another user already.
inline std::optional<uid_t> ordinaryUser()
{
    return ::geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
}

// In a child process after fork: goes on as `user` (group likewise, no
// supplementary groups); false when that failed.
inline bool becomeUser(std::optional<uid_t> user)
{
    return !user || (::setgroups(0, nullptr) == 0 && ::setgid(*user) == 0 && ::setuid(*user) == 0);
}

// Whether `user` (or the test itself) may run `program`: tried in a child
// that has become that user.
inline bool userMayRun(const std::string& program, std::optional<uid_t> user)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(becomeUser(user) && ::access(program.c_str(), X_OK) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The board program where `user` can run it: the build's own, or, when the
// clone lies where that user cannot enter (root's home, a folder made by
// mktemp -d), a copy in a fresh folder under the temporary directory that
// everyone may enter, removed again with this object. path() is empty when
// neither works, and why() says why.
class ProgramForUser
{
public:
    explicit ProgramForUser(std::optional<uid_t> user, std::string program = TARVIK_BOARD_PROGRAM)
    {
        if (userMayRun(program, user)) {
            m_path = program;
            return;
        }
        const char* const bases[] = {std::getenv("TMPDIR"), "/tmp"};
        for (const char* base : bases) {
            if (base == nullptr || *base == '\0')
                continue;
            std::string folder = std::string(base) + "/tarvik-board-XXXXXX";
            if (::mkdtemp(folder.data()) == nullptr)
                continue;
            const std::string copy = folder + "/tarvik-board";
            const bool copied = ::chmod(folder.c_str(), 0755) == 0 && copyFile(program, copy) &&
                                ::chmod(copy.c_str(), 0755) == 0 && userMayRun(copy, user);
            if (copied) {
                m_folder = folder;
                m_path = copy;
                return;
            }
            ::unlink(copy.c_str());
            ::rmdir(folder.c_str());
        }
        m_why = "user " + std::to_string(user.value_or(::geteuid())) + " can run neither " +
                program + " nor a copy of it in a temporary folder";
    }
    ~ProgramForUser()
    {
        if (!m_folder.empty()) {
            ::unlink(m_path.c_str());
            ::rmdir(m_folder.c_str());
        }
    }
    ProgramForUser(const ProgramForUser&) = delete;
    ProgramForUser& operator=(const ProgramForUser&) = delete;

    const std::string& path() const { return m_path; }
    const std::string& why() const { return m_why; }

private:
    static bool copyFile(const std::string& from, const std::string& to)
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        return in && out.flush();
    }

    std::string m_path;
    std::string m_folder;
    std::string m_why;
};

// tarvik-board with pipes on its standard input and output, run as `user`
// (or as the test itself). Its output is read all the while, so that a board
// that writes much never waits for the test.
class BoardProcess
{
public:
    explicit BoardProcess(std::vector<std::string> arguments = {},
                          std::optional<uid_t> user = std::nullopt,
                          std::string program = TARVIK_BOARD_PROGRAM)
    {
        std::vector<char*> argv{program.data(), const_cast<char*>("--exit-after"),
                                const_cast<char*>("120")};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (!becomeUser(user))
                ::_exit(126);
            if (user && ::chdir("/") != 0)
                ::_exit(126);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_console = in[1];
        m_output = out[0];
        m_reader = std::thread([this] { readOutput(); });
    }
    ~BoardProcess()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join(); // its output ends with it
        ::close(m_console);
        ::close(m_output);
    }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // The next line of its standard output that contains `text`.
    std::string lineWith(const std::string& text)
    {
        const auto lines = linesUntil(text);
        return lines.empty() || lines.back().find(text) == std::string::npos ? std::string()
                                                                             : lines.back();
    }
    // Its next lines of standard output, up to and with the first that
    // contains `text` (or all that came before the deadline).
    std::vector<std::string> linesUntil(const std::string& text)
    {
        std::vector<std::string> lines;
        const auto deadline = Clock::now() + kDeadline;
        std::unique_lock lock(m_mutex);
        for (;;) {
            for (auto end = m_text.find('\n'); end != std::string::npos; end = m_text.find('\n')) {
                lines.push_back(m_text.substr(0, end));
                m_text.erase(0, end + 1);
                if (lines.back().find(text) != std::string::npos)
                    return lines;
            }
            if (m_outputEnded || m_arrived.wait_until(lock, deadline) == std::cv_status::timeout)
                return lines;
        }
    }
    void command(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(m_console, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    pid_t pid() const { return m_pid; }
    // The most memory it has had in use so far, in kB (VmHWM); -1 when not
    // known.
    long peakMemoryKb() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::strtol(line.c_str() + 6, nullptr, 10);
        return -1;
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
    void readOutput()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_output, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            const std::lock_guard lock(m_mutex);
            m_text.append(buffer, static_cast<std::size_t>(got));
            m_arrived.notify_all();
        }
        const std::lock_guard lock(m_mutex);
        m_outputEnded = true;
        m_arrived.notify_all();
    }

    pid_t m_pid = -1;
    int m_console = -1;
    int m_output = -1;
    bool m_ended = false;
    std::thread m_reader;
    std::mutex m_mutex; // guards what follows
    std::condition_variable m_arrived;
    std::string m_text;
    bool m_outputEnded = false;
};

} // namespace e2e
