// The port check: its facts from a fake /proc and /sys, and whole reports on
// pseudo terminals, a missing device and a device another process holds.
#include "port_check.h"

#include "device_holder.h"
#include "pseudo_terminal.h"
#include "row_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// A fresh folder for one test, removed afterwards, with helpers to lay out
// a fake /proc or /sys in it.
class PortCheckTest : public testing::Test
{
protected:
    // Each test gets its own folder, so fake trees left by one test cannot leak into the next and
    // tests may run in parallel.
    void SetUp() override
    {
        // Not const, because mkdtemp writes the name it picks over the six X's in this very
        // buffer; root can be taken from it only after the call has succeeded.
        std::string pattern = (fs::temp_directory_path() / "port_check_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code reports a failed removal here instead of throwing out of
        // the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The path must be relative: joining an absolute one to root would drop root and write to the
    // real system. Parent folders are made first, since a stream does not create them. The
    // temporary stream closes at the end of its statement, so the text is on disk before the
    // checked code reads it. A second call with the same path replaces the old text.
    void file(const std::string& path, const std::string& text)
    {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    // The target is stored as plain text and need not exist, which is how a fake /proc can name
    // /dev/ttyUSB0 on a machine without one. Relative targets count from the folder that holds the
    // link, not from root. A path that exists already makes this throw.
    void link(const std::string& path, const std::string& target)
    {
        fs::create_directories((root / path).parent_path());
        fs::create_symlink(target, root / path);
    }

    // Stands in for /proc or /sys, whichever the test lays out. It is absolute, so paths built
    // from it also work as device names in whole reports.
    fs::path root;
};

// --- Port names --------------------------------------------------------

// Sets an environment variable for one scope, or clears it.
class ScopedEnv
{
public:
    // A null value clears the variable, while an empty string sets it to empty; the name tests
    // need both, as two different states.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the variable is changed, because the pointer from getenv
        // may no longer be good after setenv or unsetenv.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back what the constructor found, so a variable that was unset becomes unset again and
    // not empty. The environment belongs to the whole process, and later tests would otherwise see
    // this one's value.
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* m_name;
    // Empty when the variable was not set at all.
    std::optional<std::string> m_old;
};

struct NameCase
{
    const char* name;
    std::string portName;
    const char* com2; // TARVIK_COM2, or null for unset
    // No value means that the name selects no port; the row's origin is then not compared.
    std::optional<std::string> device;
    std::string origin;
    friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }
};

class PortNames : public testing::TestWithParam<NameCase>
{
};

TEST_P(PortNames, SelectTheDeviceAsThePortBoxDoes)
{
    const NameCase& row = GetParam();
    // Has to be in place before the lookup and to live until the test ends. It also clears a
    // TARVIK_COM2 set in the shell that runs the tests, which would upset the rows for the
    // default.
    const ScopedEnv com2("TARVIK_COM2", row.com2);
    const std::optional<PortDevice> found = deviceOfPortName(row.portName);
    // Fatal on purpose: once both sides agree, the early return covers the rows without a device,
    // and the row's device can be dereferenced below.
    ASSERT_EQ(found.has_value(), row.device.has_value());
    if (!found)
        return;
    EXPECT_EQ(found->device, *row.device);
    EXPECT_EQ(found->origin, row.origin);
}

// The DevicePath row sets TARVIK_COM2 to a different device, to show that a path is taken as typed
// and the variable has no say in it. The last four rows fix the limits of a name: one digit,
// capital letters, an absolute path, not empty.
INSTANTIATE_TEST_SUITE_P(
    PortCheck, PortNames,
    testing::Values(
        NameCase{"ComNameDefault", "COM2", nullptr, "/dev/ttyS1", "TARVIK_COM2 not set"},
        NameCase{"DigitDefault", "2", nullptr, "/dev/ttyS1", "TARVIK_COM2 not set"},
        NameCase{"SetByEnvironment", "COM2", "/dev/ttyUSB0", "/dev/ttyUSB0", "set by TARVIK_COM2"},
        NameCase{"EmptyEnvironmentIsUnset", "COM2", "", "/dev/ttyS1", "TARVIK_COM2 not set"},
        NameCase{"DevicePath", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyACM0", "a device path"},
        NameCase{"TwoDigits", "COM10", nullptr, std::nullopt, ""},
        NameCase{"LowerCase", "com2", nullptr, std::nullopt, ""},
        NameCase{"RelativePath", "dev/ttyS0", nullptr, std::nullopt, ""},
        NameCase{"Empty", "", nullptr, std::nullopt, ""}),
    RowName());

// --- Holders from /proc --------------------------------------------------

TEST_F(PortCheckTest, HoldersAreTheOtherProcessesWithTheDeviceOpen)
{
    // Two descriptors on the same device must still give one holder, so process 100 appears once
    // in the result.
    link("100/fd/3", "/dev/ttyUSB0");
    link("100/fd/4", "/dev/ttyUSB0");
    file("100/comm", "minicom\n");
    link("200/fd/0", "/dev/pts/1");
    // Begins with the wanted path but is another device, so a comparison by prefix would wrongly
    // count process 200.
    link("200/fd/1", "/dev/ttyUSB01");
    file("200/comm", "bash\n");
    link("30/fd/9", "/dev/ttyUSB0");
    file("30/comm", "ModemManager\n");
    link("400/fd/5", "/dev/ttyUSB0"); // the checking process itself
    file("400/comm", "tarvik-debugger\n");
    fs::create_directories(root / "500"); // ended while looked at: no fd folder
    // Neither "self" nor "net" is a process number. Both lead to a descriptor on the device, so a
    // scan that took them for processes would find too many holders.
    link("self", "400");
    link("net/fd/1", "/dev/ttyUSB0");

    const HolderScan scan = processesHolding("/dev/ttyUSB0", root.string(), 400);
    // Holders come in numeric order of their pid: 30 before 100, although "100" sorts before "30"
    // as text. The newline that ends each comm file is gone from the command.
    ASSERT_EQ(scan.holders.size(), 2u);
    EXPECT_EQ(scan.holders[0].pid, 30);
    EXPECT_EQ(scan.holders[0].command, "ModemManager");
    EXPECT_EQ(scan.holders[1].pid, 100);
    EXPECT_EQ(scan.holders[1].command, "minicom");
    // Process 500, which has no fd folder, does not count as hidden: it has ended, and nothing was
    // refused.
    EXPECT_FALSE(scan.someHidden);
}

// A process that holds a pseudo terminal's master as well as its slave
// serves the line; one that holds another terminal's master does not.
TEST_F(PortCheckTest, TheProcessServingAPseudoTerminalIsItsPeer)
{
    link("600/fd/3", "/dev/pts/7");
    // Every master opened through /dev/ptmx shows this same path, so the link cannot tell which
    // terminal it belongs to. The tty-index line in fdinfo does: 7 here stands for /dev/pts/7.
    link("600/fd/4", "/dev/ptmx");
    file("600/fdinfo/4", "pos:\t0\nflags:\t02100002\nmnt_id:\t24\nino:\t89\ntty-index:\t7\n");
    file("600/comm", "tarvik-board\n");
    link("700/fd/3", "/dev/pts/7");
    link("700/fd/5", "/dev/ptmx");
    // Index 17 ends in 7, so the number has to be compared whole. Process 700 has the slave open
    // without its master and is therefore a holder.
    file("700/fdinfo/5", "pos:\t0\ntty-index:\t17\n");
    file("700/comm", "screen\n");

    // No process 1 is laid out, so nothing is left out as the checking process itself.
    const HolderScan scan = processesHolding("/dev/pts/7", root.string(), 1);
    ASSERT_EQ(scan.peers.size(), 1u);
    EXPECT_EQ(scan.peers[0].pid, 600);
    EXPECT_EQ(scan.peers[0].command, "tarvik-board");
    ASSERT_EQ(scan.holders.size(), 1u);
    EXPECT_EQ(scan.holders[0].pid, 700);
}

// --- Facts from /sys -----------------------------------------------------

struct SysCase
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::pair<std::string, std::string>> files;
    std::string tty;
    std::string driver;
    std::optional<int> latencyMs;
    bool noUart;
    friend void PrintTo(const SysCase& row, std::ostream* out) { *out << row.name; }
};

// PortCheckTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SysFacts : public PortCheckTest, public testing::WithParamInterface<SysCase>
{
};

TEST_P(SysFacts, DriverLatencyAndMissingUart)
{
    const SysCase& row = GetParam();
    // The row's strings are paths below root, with the link's target or the file's text as the
    // second of each pair.
    for (const auto& [path, target] : row.links)
        link(path, target);
    for (const auto& [path, text] : row.files)
        file(path, text);
    const TtyFacts facts = ttyFacts(row.tty, root.string());
    EXPECT_EQ(facts.driver, row.driver);
    EXPECT_EQ(facts.latencyMs, row.latencyMs);
    EXPECT_EQ(facts.noUart, row.noUart);
}

// The driver links point at folders that are not laid out, so the expected name is the last part
// of the link's target: ".../drivers/ftdi_sio" gives "ftdi_sio". For ttyS0 the nearest two
// drivers, "port" and "ctrl", lie on the serial-base bus and are passed over on the way up to
// "serial". A type of 0 means no UART, as for ttyS3, while 4 means there is one; a missing type
// file does not claim that the UART is missing.
INSTANTIATE_TEST_SUITE_P(
    PortCheck, SysFacts,
    testing::Values(
        SysCase{"FtdiAdapter",
                {{"class/tty/ttyUSB0/device", "../../../devices/usb1/1-1:1.0/ttyUSB0"},
                 {"devices/usb1/1-1:1.0/ttyUSB0/driver",
                  "../../../../bus/usb-serial/drivers/ftdi_sio"}},
                {{"bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n"}},
                "ttyUSB0",
                "ftdi_sio",
                16,
                false},
        SysCase{"AcmAdapterHasNoTimer",
                {{"class/tty/ttyACM0/device", "../../../devices/usb1/1-2:1.0"},
                 {"devices/usb1/1-2:1.0/driver", "../../../bus/usb/drivers/cdc_acm"}},
                {},
                "ttyACM0",
                "cdc_acm",
                std::nullopt,
                false},
        SysCase{
            "LegacyPortWithoutUart",
            {{"class/tty/ttyS3/device", "../../../devices/platform/serial8250"},
             {"devices/platform/serial8250/driver", "../../../bus/platform/drivers/serial8250"}},
            {{"class/tty/ttyS3/type", "0\n"}},
            "ttyS3",
            "serial8250",
            std::nullopt,
            true},
        SysCase{"SerialCoreLayersAreLookedPast",
                {{"class/tty/ttyS0/device", "../../../devices/pnp0/00:04/00:04:0/00:04:0.0"},
                 {"devices/pnp0/00:04/00:04:0/00:04:0.0/driver",
                  "../../../../../bus/serial-base/drivers/port"},
                 {"devices/pnp0/00:04/00:04:0/driver", "../../../../bus/serial-base/drivers/ctrl"},
                 {"devices/pnp0/00:04/driver", "../../../bus/pnp/drivers/serial"}},
                {{"class/tty/ttyS0/type", "4\n"}},
                "ttyS0",
                "serial",
                std::nullopt,
                false},
        SysCase{"PseudoTerminalHasNoHardware", {}, {}, "3", "", std::nullopt, false}),
    RowName());

// --- Permission advice -----------------------------------------------------

struct AccessCase
{
    const char* name;
    DeviceAccess access;
    std::vector<std::string> advice; // parts the advice holds; none: no advice
    friend void PrintTo(const AccessCase& row, std::ostream* out) { *out << row.name; }
};

class AccessAdvice : public testing::TestWithParam<AccessCase>
{
};

TEST_P(AccessAdvice, TellsWhatToDo)
{
    const std::string advice = accessAdvice(GetParam().access);
    // Without this check a row with no parts would pass whatever the advice said, as the loop
    // below would have nothing to compare.
    if (GetParam().advice.empty()) {
        EXPECT_EQ(advice, "");
    }
    for (const std::string& part : GetParam().advice)
        EXPECT_THAT(advice, HasSubstr(part));
}

// In the three rows whose fourth value is true and which may not open the device, the last two
// flags choose the advice: false, false asks for usermod; true, false asks for a new login; true,
// true points to the device's own permissions.
INSTANTIATE_TEST_SUITE_P(
    PortCheck, AccessAdvice,
    testing::Values(AccessCase{"MayOpen", {true, "/dev/ttyUSB0", "dialout", true, true, true}, {}},
                    AccessCase{"NotInTheGroup",
                               {false, "/dev/ttyUSB0", "dialout", true, false, false},
                               {"sudo usermod -aG dialout $USER", "log out and in again"}},
                    AccessCase{"JoinedAfterLogin",
                               {false, "/dev/ttyUSB0", "dialout", true, true, false},
                               {"Log out and in again", "newgrp dialout"}},
                    AccessCase{"OnlyTheOwner",
                               {false, "/dev/ttyS0", "root", false, false, false},
                               {"only its owner", "ls -l /dev/ttyS0"}},
                    AccessCase{"RefusedAlthoughInTheGroup",
                               {false, "/dev/ttyUSB0", "uucp", true, true, true},
                               {"although you are in its group uucp", "ls -l /dev/ttyUSB0"}}),
    RowName());

// --- Whole reports on real devices ----------------------------------------

struct Checked
{
    // 0 when the port can be used, 1 when it cannot, 2 when the name selects no port.
    int status;
    std::string report;
};

// Default roots make this a check of the running system, unlike the tests that pass the fixture's
// folder. The report is kept as text, so that a failed status can print it.
Checked check(const std::string& portName)
{
    std::ostringstream out;
    const int status = checkPort(portName, PortCheckRoots{}, out);
    return {status, out.str()};
}

TEST(PortCheckReport, FreePseudoTerminalCanBeUsed)
{
    const PseudoTerminal pty;
    // The slave's path is known only at run time, so the variable ties it to a fixed port name.
    // Declared after the terminal, it is restored before the terminal closes.
    const ScopedEnv com4("TARVIK_COM4", pty.slavePath().c_str());
    const Checked checked = check("COM4");
    EXPECT_EQ(checked.status, 0) << checked.report;
    EXPECT_THAT(checked.report,
                HasSubstr("Port COM4: " + pty.slavePath() + " (set by TARVIK_COM4)"));
    EXPECT_THAT(checked.report, HasSubstr("A pseudo terminal"));
    EXPECT_THAT(checked.report, Not(HasSubstr("PROBLEM")));
    EXPECT_THAT(checked.report, HasSubstr("The port can be used."));
}

TEST_F(PortCheckTest, MissingDeviceAndDanglingLinkCannotBeUsed)
{
    const Checked missing = check("/dev/ttyUSB97");
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.report,
                HasSubstr("/dev/ttyUSB97 does not exist. Is the adapter plugged in?"));
    EXPECT_THAT(missing.report, HasSubstr("The port cannot be used."));

    // The link exists and its target does not, so the report has to name both; the case above has
    // no link to follow.
    link("by-id/usb-FTDI", "/dev/ttyUSB97");
    const std::string byId = (root / "by-id/usb-FTDI").string();
    const Checked dangling = check(byId);
    EXPECT_EQ(dangling.status, 1);
    EXPECT_THAT(dangling.report,
                HasSubstr(byId + " is a link to /dev/ttyUSB97, which does not exist."));
}

TEST_F(PortCheckTest, OrdinaryFileIsNoPort)
{
    file("tty", "");
    const Checked checked = check((root / "tty").string());
    EXPECT_EQ(checked.status, 1);
    EXPECT_THAT(checked.report, HasSubstr("is no terminal device"));
}

// A character device that is no terminal is no port either, and nobody is
// named as holding it.
class DeviceThatIsNoTerminal : public testing::TestWithParam<const char*>
{
};

// Both devices exist and can be opened by anyone, so only the test for a terminal can turn them
// down. Other processes often have /dev/null open, which is why the report must not name holders.
TEST_P(DeviceThatIsNoTerminal, CannotBeUsed)
{
    const std::string device = GetParam();
    const Checked checked = check(device);
    EXPECT_EQ(checked.status, 1) << checked.report;
    EXPECT_THAT(checked.report,
                HasSubstr(device + " is a character device but no terminal, so no serial line."));
    EXPECT_THAT(checked.report, Not(HasSubstr("has it open")));
    EXPECT_THAT(checked.report, HasSubstr("The port cannot be used."));
}

INSTANTIATE_TEST_SUITE_P(PortCheckReport, DeviceThatIsNoTerminal,
                         testing::Values("/dev/zero", "/dev/null"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             // Skips the five characters of "/dev/", because a test's name may not
                             // contain slashes: "/dev/zero" becomes "zero".
                             return std::string(row.param + 5);
                         });

// The terminal drivers' table: single minors and ranges; an unreadable or
// empty table decides nothing.
TEST_F(PortCheckTest, TerminalDevicesAreTheRangesOfTheTerminalDrivers)
{
    // The fourth column comes in both forms, a lone minor (0) and an inclusive range (64-111).
    file("tty/drivers", "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                        "serial               /dev/ttyS       4 64-111 serial\n"
                        "pty_slave            /dev/pts      136 0-1048575 pty:slave\n");
    const std::string proc = root.string();
    // The result is an optional bool, so comparing with true or false also fails when nothing was
    // decided.
    EXPECT_EQ(isTerminalDevice(::makedev(5, 0), proc), true);
    EXPECT_EQ(isTerminalDevice(::makedev(4, 64), proc), true);
    EXPECT_EQ(isTerminalDevice(::makedev(4, 111), proc), true);
    EXPECT_EQ(isTerminalDevice(::makedev(136, 7), proc), true);
    // One past the end of 64-111; together with minors 64 and 111 above, this fixes both ends of
    // the range as included.
    EXPECT_EQ(isTerminalDevice(::makedev(4, 112), proc), false);
    EXPECT_EQ(isTerminalDevice(::makedev(1, 5), proc), false);
    // The major matches /dev/tty, but that line covers minor 0 alone.
    EXPECT_EQ(isTerminalDevice(::makedev(5, 1), proc), false);
    EXPECT_EQ(isTerminalDevice(::makedev(1, 5), proc + "/none"), std::nullopt);
    // Overwrites the table above. The same device that was a clear no a moment ago is now
    // undecided.
    file("tty/drivers", "");
    EXPECT_EQ(isTerminalDevice(::makedev(1, 5), proc), std::nullopt);
}

TEST(PortCheckReport, NameThatSelectsNoPortIsAUsageError)
{
    const Checked checked = check("COM0");
    EXPECT_EQ(checked.status, 2);
    EXPECT_THAT(checked.report, HasSubstr("\"COM0\" names no port"));
}

TEST(PortCheckReport, DeviceHeldByAnotherProcessNamesItUntilItLetsGo)
{
    // Outlives the inner block, so the second check sees the same terminal with only the holder
    // gone.
    const PseudoTerminal pty;
    {
        // Given the master's descriptor, the child is reported as a holder; without that argument,
        // as in the next test, it is reported as the serving side.
        const DeviceHolder holder(pty.slavePath(), pty.masterFd());
        const Checked held = check(pty.slavePath());
        EXPECT_EQ(held.status, 1) << held.report;
        EXPECT_THAT(held.report,
                    HasSubstr("PROBLEM  Process " + std::to_string(holder.pid()) + " ("));
        EXPECT_THAT(held.report, HasSubstr("has it open"));
    }
    const Checked free = check(pty.slavePath());
    EXPECT_EQ(free.status, 0) << free.report;
}

// A child that holds both sides, as tarvik-board does, serves the line.
TEST(PortCheckReport, TheProgramServingAPseudoTerminalIsNoHolder)
{
    const PseudoTerminal pty;
    const DeviceHolder peer(pty.slavePath());
    const Checked checked = check(pty.slavePath());
    EXPECT_EQ(checked.status, 0) << checked.report;
    // The peer is still named in the report, but as information: the status stays 0 and no PROBLEM
    // line appears.
    EXPECT_THAT(checked.report, HasSubstr("Process " + std::to_string(peer.pid()) + " ("));
    EXPECT_THAT(checked.report, HasSubstr("serves the other side of this pseudo terminal"));
    // Root sees every process; a user is told that others' were not looked into.
    EXPECT_THAT(checked.report,
                testing::AnyOf(HasSubstr("No other process has it open."),
                               HasSubstr("None of your other processes has it open.")));
    EXPECT_THAT(checked.report, Not(HasSubstr("PROBLEM")));
}

// --- Why a port did not open ----------------------------------------------

struct OpenFailureCase
{
    const char* name;
    std::string device; // %d: the test's folder
    // The result alone does not settle the text: three rows share -3, and their system errors
    // ENOENT, EACCES and EWOULDBLOCK each ask for different advice.
    std::int32_t result;
    bool timeoutsRefused;
    int systemError;
    std::vector<std::string> parts;
    friend void PrintTo(const OpenFailureCase& row, std::ostream* out) { *out << row.name; }
};

class OpenFailureReasons : public PortCheckTest, public testing::WithParamInterface<OpenFailureCase>
{
};

TEST_P(OpenFailureReasons, SayWhatToDo)
{
    const OpenFailureCase& row = GetParam();
    // Gives the rows with "%d/plain" a path that exists, so that their reasons come from the
    // result and error passed in and not from a missing device.
    file("plain", "");
    std::string device = row.device;
    if (const auto at = device.find("%d"); at != std::string::npos)
        device.replace(at, 2, root.string());
    const std::string reason = openFailureReason(device, row.result, row.timeoutsRefused,
                                                 row.systemError, PortCheckRoots{});
    // Each part is copied, as the folder's name is filled in here and the row itself is const.
    for (std::string part : row.parts) {
        if (const auto at = part.find("%d"); at != std::string::npos)
            part.replace(at, 2, root.string());
        EXPECT_THAT(reason, HasSubstr(part));
    }
}

INSTANTIATE_TEST_SUITE_P(
    PortCheck, OpenFailureReasons,
    testing::Values(
        OpenFailureCase{"NoSuchDevice",
                        "/dev/ttyUSB97",
                        -3,
                        false,
                        ENOENT,
                        {"/dev/ttyUSB97 does not exist. Is the adapter plugged in?"}},
        OpenFailureCase{"PermissionDenied", "%d/plain", -3, false, EACCES, {"Permission denied."}},
        OpenFailureCase{"HeldByAnotherProgram",
                        "%d/plain",
                        -3,
                        false,
                        EWOULDBLOCK,
                        {"Another program has it open", "have it let go of the port"}},
        OpenFailureCase{
            "NoTerminal", "%d/plain", -4, false, ENOTTY, {"%d/plain is not a serial device"}},
        OpenFailureCase{"SettingsRefused",
                        "%d/plain",
                        -5,
                        false,
                        EINVAL,
                        {"refused the line settings 38400 baud 8N1 (Invalid argument)"}},
        OpenFailureCase{"LineGoneAtOnce", "%d/plain", -2, true, EIO, {"the line went away"}}),
    RowName());

TEST(PortCheckReport, AnOpenRefusedAsBusyNamesTheHolder)
{
    const PseudoTerminal pty;
    const DeviceHolder holder(pty.slavePath(), pty.masterFd());
    // The error is handed in rather than met by a real open, while the holder is real and is
    // looked up in the running system. The HeldByAnotherProgram row has no such process to find
    // and gets the general wording.
    const std::string reason =
        openFailureReason(pty.slavePath(), -3, false, EBUSY, PortCheckRoots{});
    EXPECT_THAT(reason, HasSubstr("It is held by process " + std::to_string(holder.pid()) + " ("));
}

} // namespace
