// The real tarvik-debugger program: its command line without a display,
// and its end on SIGTERM, SIGINT and SIGHUP with a module open offscreen.
#include "board_process.h"
#include "device_holder.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Each test forks the built program through DebuggerProcess, with display variables stripped from
// its environment, and judges it from outside: by its wait status, by the text from its two pipes
// and, for the trace, by the file it leaves. Runs that end by themselves go straight to wait().
// Runs that open a module are ended by a signal, and there catchesSignal() must succeed first,
// because a signal that arrives before the handler is set up would kill the program by default
// action. The pipes are read only inside wait(), so the collected texts mean nothing before it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
// Generous: the machine may be busy with other builds and tests.
constexpr auto kDeadline = 60s;

// The environment variable wins over the directory compiled in, so the same test binary can be
// pointed at a source tree elsewhere.
std::string sourcePath(const std::string& relative)
{
    const char* dir = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : TARVIK_SOURCE_DIR_DEFAULT) + "/" + relative;
}

// The settings folder of the programs this test starts: the window keeps
// its layout there, never in the person's own.
std::filesystem::path configFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() /
                                     ("tarvik-e2e-config-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return folder;
}

// The settings folder goes when the tests end.
class ConfigFolderRemoval final : public testing::Environment
{
public:
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(configFolder(), ignored);
    }
};
[[maybe_unused]] testing::Environment* const kConfigFolderRemoval =
    testing::AddGlobalTestEnvironment(new ConfigFolderRemoval);

// The environment of this test without any display, plus `extra`: a program
// that tried to open a window would fail.
std::vector<std::string> environmentWithoutDisplay(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=") ||
            variable.starts_with("QT_QPA_PLATFORM=") || variable.starts_with("XDG_CONFIG_HOME="))
            continue;
        variables.push_back(variable);
    }
    variables.push_back("XDG_CONFIG_HOME=" + configFolder().string());
    variables.insert(variables.end(), extra.begin(), extra.end());
    return variables;
}

// tarvik-debugger started with these arguments and environment, its
// standard output and error in pipes.
class DebuggerProcess
{
public:
    // Both vectors are taken by value because argv and envp below point into their strings, which
    // have to stay alive and unmoved until execve.
    DebuggerProcess(std::vector<std::string> arguments, std::vector<std::string> environment)
    {
        int out[2];
        int err[2];
        // With O_CLOEXEC the child's original pipe ends vanish at execve. The copies made by dup2
        // do not inherit the flag, so the program keeps just its standard output and error.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        // This becomes argv[0]. It has to be inserted before the pointers are collected, since an
        // insertion moves the strings.
        arguments.insert(arguments.begin(), TARVIK_DEBUGGER_PROGRAM);
        // The pointer arrays are built before the fork, so that the child has nothing to allocate
        // between fork and execve.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        // In the child, execve returns only on failure. _exit(127) then ends it without running
        // the exit handlers or flushing the stdio buffers copied from the test, and the test sees
        // 127 as the exit status.
        m_pid = ::fork();
        if (m_pid == 0) {
            // As a shell starts a job in the foreground: whatever this test
            // was started with, the signals have their default action.
            for (const int signal : {SIGTERM, SIGINT, SIGHUP})
                ::signal(signal, SIG_DFL);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execve(TARVIK_DEBUGGER_PROGRAM, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent's write ends are closed by now. If one stayed open, the pipe would never
        // report its end and wait() would run to its deadline.
        m_out = out[0];
        m_err = err[0];
    }
    ~DebuggerProcess()
    {
        // A set m_status means the process is already reaped and its number may belong to another
        // one, so it must not be signalled. The check for a positive pid matters as well: kill
        // with -1 would go to every process this user may signal. The blocking waitpid leaves no
        // zombie behind.
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }
    // A copy would kill the same process and close the same descriptors a second time.
    DebuggerProcess(const DebuggerProcess&) = delete;
    DebuggerProcess& operator=(const DebuggerProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Collects its output until it has ended; its wait status, or nothing
    // when it has not ended within the deadline.
    std::optional<int> wait(Clock::duration limit = kDeadline)
    {
        // One deadline covers both phases: reading the pipes to their end, then reaping the
        // process. Reading comes first because a program that fills a pipe nobody reads blocks in
        // its write and never ends.
        const auto deadline = Clock::now() + limit;
        while (m_out >= 0 || m_err >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Checked before poll, for which a negative timeout means to wait without limit.
            if (left <= 0ms)
                return std::nullopt;
            // poll skips an entry whose descriptor is negative and gives it zero revents, so a
            // pipe that has ended can stay in the array as -1.
            pollfd fds[] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
            // A timeout or an interrupted call just goes round again; the check of the time left
            // decides when to give up.
            if (::poll(fds, 2, static_cast<int>(left.count())) <= 0)
                continue;
            drain(m_out, fds[0].revents, output);
            drain(m_err, fds[1].revents, errors);
        }
        // Both pipes can end shortly before the process can be reaped, so its status is asked for
        // every 10 ms without blocking.
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = status;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Complete once wait() has returned a status; after a timeout they hold what had arrived until
    // then.
    std::string output;
    std::string errors;

private:
    // Reads once per call, and only after poll has reported something, so it does not block. Data
    // left at a hang-up still comes first: 10000 waiting bytes take at least three calls (4096,
    // 4096, 1808) before a read returns 0. Then the descriptor is closed and set to -1, which is
    // what ends the loop in wait().
    static void drain(int& fd, short events, std::string& into)
    {
        if (fd < 0 || events == 0)
            return;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            return;
        }
        ::close(fd);
        fd = -1;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    // Empty until wait() has reaped the process; the destructor relies on this.
    std::optional<int> m_status;
};

// --- The command line, with no display at all ---------------------------

struct CommandCase
{
    const char* name;
    std::vector<std::string> arguments;
    // The rows expect 2 where the command line or the port name is refused, and 1 where the port
    // check runs and finds a problem.
    int status;
    std::string output; // a part of standard output
    std::string errors; // a part of standard error
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
    // bytes of the struct.
    friend void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.name; }
};

class CommandLine : public testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandLine, AnswersWithoutAWindow)
{
    const CommandCase& row = GetParam();
    DebuggerProcess debugger(row.arguments, environmentWithoutDisplay());
    const std::optional<int> status = debugger.wait();
    ASSERT_TRUE(status) << "still running";
    // WEXITSTATUS has a meaning only after a normal exit, so a death by signal has to stop the
    // test here.
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                    << debugger.errors;
    EXPECT_EQ(WEXITSTATUS(*status), row.status) << debugger.errors;
    EXPECT_NE(debugger.output.find(row.output), std::string::npos) << debugger.output;
    EXPECT_NE(debugger.errors.find(row.errors), std::string::npos) << debugger.errors;
}

// The row for /dev/ttyUSB97 needs a machine that has no such device.
INSTANTIATE_TEST_SUITE_P(
    DebuggerProgram, CommandLine,
    testing::Values(
        CommandCase{"Version", {"--version"}, 0, "tarvik-debugger " TARVIK_VERSION "\n", ""},
        CommandCase{"Help", {"--help"}, 0, "Usage: tarvik-debugger [options] [MODULE.mod]\n", ""},
        CommandCase{"HelpNamesThePortCheck", {"-h"}, 0, "--check-port <PORT>", ""},
        CommandCase{"UnknownOption",
                    {"--bogus"},
                    2,
                    "",
                    "tarvik-debugger: Unknown option 'bogus'.\nSee tarvik-debugger --help.\n"},
        CommandCase{"TwoModules", {"a.mod", "b.mod"}, 2, "", "One module at most, not 2."},
        CommandCase{"PortCheckOfAMissingDevice",
                    {"--check-port", "/dev/ttyUSB97"},
                    1,
                    "/dev/ttyUSB97 does not exist.",
                    ""},
        CommandCase{"PortCheckOfANameThatSelectsNoPort",
                    {"--check-port", "COM10"},
                    2,
                    "\"COM10\" names no port",
                    ""}),
    RowName());

TEST(DebuggerProgram, PortCheckOfAFreePseudoTerminalSucceeds)
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. grantpt and
    // unlockpt have to come before anyone opens the slave. The master stays open until the
    // debugger has ended, because closing it would hang up the slave during the check.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char slave[128] = {};
    ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);

    // TARVIK_COM5 maps the port name to this slave, which is why the output is expected to show
    // both.
    DebuggerProcess debugger({"--check-port", "COM5"},
                             environmentWithoutDisplay({std::string("TARVIK_COM5=") + slave}));
    const std::optional<int> status = debugger.wait();
    ::close(master);
    ASSERT_TRUE(status && WIFEXITED(*status)) << debugger.errors;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << debugger.output;
    EXPECT_NE(debugger.output.find(std::string("Port COM5: ") + slave), std::string::npos)
        << debugger.output;
    EXPECT_NE(debugger.output.find("The port can be used."), std::string::npos) << debugger.output;
}

// tarvik-board keeps its own pseudo terminal's slave open: it serves the
// line and holds no port against the debugger. A client that has the line
// open does, and is named.
TEST(DebuggerProgram, PortCheckOfTheVirtualBoardsLineSucceedsUntilAClientHoldsIt)
{
    // The process number keeps test runs that go on at the same time from sharing a link.
    const std::string linkPath =
        (std::filesystem::temp_directory_path() / ("tarvik-e2e-link-" + std::to_string(::getpid())))
            .string();
    e2e::BoardProcess board({"--link", linkPath});
    const std::string serving = board.lineWith("serving on ");
    ASSERT_NE(serving.find("/dev/pts/"), std::string::npos) << serving;
    const auto at = serving.find("/dev/pts/");
    // Cuts the path at the next space or closing parenthesis. In "serving on /dev/pts/7 (" the
    // path starts at 11 and the space is at 21, so 10 characters are taken: /dev/pts/7. With
    // neither character present, substr stops at the end of the line.
    const std::string device = serving.substr(at, serving.find_first_of(" )", at) - at);

    // The link and the device it leads to must get the same answer.
    for (const std::string& name : {linkPath, device}) {
        DebuggerProcess debugger({"--check-port", name}, environmentWithoutDisplay());
        const std::optional<int> status = debugger.wait();
        ASSERT_TRUE(status && WIFEXITED(*status)) << debugger.errors;
        EXPECT_EQ(WEXITSTATUS(*status), 0) << debugger.output;
        EXPECT_NE(debugger.output.find("(tarvik-board) serves the other side"), std::string::npos)
            << debugger.output;
        EXPECT_NE(debugger.output.find("The port can be used."), std::string::npos)
            << debugger.output;
    }

    // Created only after the free checks above, and in scope to the end of the test, so the line
    // is held during the whole of the next check.
    const DeviceHolder client(device);
    DebuggerProcess debugger({"--check-port", linkPath}, environmentWithoutDisplay());
    const std::optional<int> status = debugger.wait();
    ASSERT_TRUE(status && WIFEXITED(*status)) << debugger.errors;
    EXPECT_EQ(WEXITSTATUS(*status), 1) << debugger.output;
    EXPECT_NE(debugger.output.find("PROBLEM  Process " + std::to_string(client.pid()) + " ("),
              std::string::npos)
        << debugger.output;
    EXPECT_NE(debugger.output.find("The port cannot be used."), std::string::npos)
        << debugger.output;
}

TEST(DebuggerProgram, QtOptionsAreTakenBeforeTheCommandLineIsRead)
{
    DebuggerProcess debugger({"-platform", "offscreen", "--version"}, environmentWithoutDisplay());
    const std::optional<int> status = debugger.wait();
    ASSERT_TRUE(status && WIFEXITED(*status)) << debugger.errors;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << debugger.errors;
    // Compared whole, not searched: the Qt option must leave no trace in the output.
    EXPECT_EQ(debugger.output, "tarvik-debugger " TARVIK_VERSION "\n");
}

// --- Termination signals ---------------------------------------------------

// True once the process catches `signal` (its SigCgt mask in /proc), that
// is, once the debugger has set up its handling; false at the deadline.
bool catchesSignal(pid_t pid, int signal)
{
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
        // Opened anew on each pass, to read the mask as it is now.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("SigCgt:"))
                continue;
            // The mask is hexadecimal and bit n-1 stands for signal n: SIGTERM, 15, is bit 14, or
            // 0x4000. substr(7) skips "SigCgt:", and stoull skips the white space after it.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            if ((mask >> (signal - 1)) & 1u)
                return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct SignalCase
{
    const char* name;
    int signal;
    friend void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }
};

class TerminationSignal : public testing::TestWithParam<SignalCase>
{
};

TEST_P(TerminationSignal, EndsTheProgramPromptlyWithTheSignalsStatus)
{
    const int signal = GetParam().signal;
    DebuggerProcess debugger({sourcePath("examples/demo/demo.mod")},
                             environmentWithoutDisplay({"QT_QPA_PLATFORM=offscreen"}));
    ASSERT_TRUE(catchesSignal(debugger.pid(), signal)) << debugger.errors;

    const auto sent = Clock::now();
    ASSERT_EQ(::kill(debugger.pid(), signal), 0);
    const std::optional<int> status = debugger.wait();
    ASSERT_TRUE(status) << "still running after the signal";
    // The program has to catch the signal and exit by itself; dying from it would show as
    // WIFSIGNALED.
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by the signal itself: " << WTERMSIG(*status);
    // The shell's convention: 143 for SIGTERM (15), 130 for SIGINT (2), 129 for SIGHUP (1).
    EXPECT_EQ(WEXITSTATUS(*status), 128 + signal) << debugger.errors;
    // A tighter bound than the 60 s that wait() allows, so a slow end fails here and a hang fails
    // above.
    EXPECT_LT(Clock::now() - sent, 20s) << "ended, but not promptly";
}

INSTANTIATE_TEST_SUITE_P(DebuggerProgram, TerminationSignal,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Int", SIGINT},
                                         SignalCase{"Hup", SIGHUP}),
                         RowName());

// --- What the window keeps -------------------------------------------------

// The text of `path`, empty when there is none.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The module opened at start is kept among the recent ones in the settings
// folder given, and nothing else is (the port box is not); --reset-layout
// starts all the same, and the recent modules stay.
TEST(DebuggerProgram, KeepsTheRecentModulesInItsSettingsFolder)
{
    const std::filesystem::path settings = configFolder() / "tarvik" / "tarvik-debugger.conf";
    std::filesystem::remove(settings);
    const std::string module = sourcePath("examples/demo/demo.mod");
    for (const bool reset : {false, true}) {
        std::vector<std::string> arguments{module};
        if (reset)
            arguments.insert(arguments.begin(), "--reset-layout");
        DebuggerProcess debugger(arguments,
                                 environmentWithoutDisplay({"QT_QPA_PLATFORM=offscreen"}));
        // The open comes once the message loop runs.
        const auto deadline = Clock::now() + kDeadline;
        while (fileText(settings).find("demo.mod") == std::string::npos &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(catchesSignal(debugger.pid(), SIGTERM)) << debugger.errors;
        ASSERT_EQ(::kill(debugger.pid(), SIGTERM), 0);
        const std::optional<int> status = debugger.wait();
        ASSERT_TRUE(status && WIFEXITED(*status)) << debugger.errors;
        EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM) << debugger.errors;
        const std::string kept = fileText(settings);
        EXPECT_NE(kept.find("demo.mod"), std::string::npos) << kept;
        EXPECT_EQ(kept.find("COM1"), std::string::npos) << "the port box is not kept";
    }
}

// --- The trace -------------------------------------------------------------

// A restart keeps the record of the run before it: each run appends, and
// begins with its header.
TEST(DebuggerProgram, EachRunAppendsToTheTraceWithItsHeader)
{
    const std::string tracePath = (std::filesystem::temp_directory_path() /
                                   ("tarvik-e2e-trace-" + std::to_string(::getpid())))
                                      .string();
    // The program appends, so a file left under the same name would add its headers to the count.
    std::filesystem::remove(tracePath);
    const std::string module = sourcePath("examples/demo/demo.mod");
    for (int run = 0; run < 2; ++run) {
        DebuggerProcess debugger({"--trace", tracePath, module},
                                 environmentWithoutDisplay({"QT_QPA_PLATFORM=offscreen"}));
        ASSERT_TRUE(catchesSignal(debugger.pid(), SIGTERM)) << debugger.errors;
        ASSERT_EQ(::kill(debugger.pid(), SIGTERM), 0);
        // The first run has to be over before the second starts, so that their records follow one
        // another in the file.
        ASSERT_TRUE(debugger.wait()) << "still running";
    }
    std::ifstream in(tracePath);
    std::vector<std::string> headers;
    std::vector<std::string> ports;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("=== "))
            headers.push_back(line);
        if (line.find("port:   ") != std::string::npos)
            ports.push_back(line);
    }
    // Removed before the assertions, since a failed ASSERT returns at once and would leave the
    // file behind.
    std::filesystem::remove(tracePath);
    // Two headers show that the second run did not truncate the file; one would mean that the
    // first record was lost.
    ASSERT_EQ(headers.size(), 2u);
    for (const std::string& header : headers)
        EXPECT_TRUE(header.starts_with("=== tarvik-debugger " TARVIK_VERSION ", trace begun "))
            << header;
    // An ASSERT, because ports[0] is read below.
    ASSERT_EQ(ports.size(), 2u);
    // The module opened at start sets the port box to COM1: the header names
    // that port and the device it selects.
    EXPECT_NE(ports[0].find("COM1 = /dev/ttyS0"), std::string::npos) << ports[0];
}

} // namespace
