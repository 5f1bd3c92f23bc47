/*
 * Finds out why a serial port can or cannot be used and puts the answer in words, from the device
 * node, the user and group database, /proc and /sys. checkPort works from a port name and reports
 * fact by fact; openFailureReason works from the codes of a failed open and picks the one cause
 * that fits. Both test the path as given, then go on with the path behind its links, because /proc
 * and sysfs know a device by its real name. Functions that gather facts return plain values, and
 * the wording is mostly added afterwards. Nothing is cached, so two calls may see different
 * states.
 */
#include "port_check.h"

#include "serial_port.h"
#include "target_link.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// The target of a symbolic link, or nothing.
std::optional<std::string> linkTarget(const std::string& path)
{
    // readlink cuts a long target short without an error and adds no terminator. A result that
    // fills the buffer is therefore taken as possibly cut and read again: 256 bytes returned into
    // 256 leads to a second try with 512.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        // Also the way out for a path that exists but is no link, so callers can use the result to
        // tell a dangling link from a name that is simply absent.
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Lets unique_ptr close a directory on every way out of a scan. unique_ptr does not call its
// deleter on null, so a failed opendir needs no extra care.
struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Follows every link in the path, and yields nothing when some part of it does not exist; callers
// then fall back on the path they were given.
std::optional<std::string> resolvedPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free and not with delete.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

// The first line of a small text file, without its line end.
std::optional<std::string> firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    // An empty file gives nothing, while a file whose first line is blank gives an empty string.
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return line;
}

// Takes a decimal number only when it is the whole text: "12" gives 12, while "", "12a", " 5" and
// a number too large for int give nothing. The directory scans rely on this to drop entries such
// as "." and "..".
std::optional<int> numberOf(std::string_view text)
{
    int value = 0;
    // from_chars reports success as soon as some leading digits fit, so "12a" would pass as 12;
    // comparing `end` with the end of the text is what refuses it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string baseName(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name comes back whole.
    return path.substr(path.rfind('/') + 1);
}

// The words of a line, split at blanks.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    // The words are views into the caller's line and hold only while that line is neither changed
    // nor destroyed.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        // After the last word the search gives npos, the largest value there is, and min turns it
        // into the end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// Collects both the system's verdict and the group facts that may explain a refusal. `info` must
// be the stat result of this same device, or the group named would belong to another file.
DeviceAccess deviceAccessOf(const std::string& device, const struct stat& info)
{
    DeviceAccess access;
    access.device = device;
    // The kernel's own answer, which takes in root's rights and access lists that the mode bits do
    // not show. The group fields below never overrule it. access judges by the real user and group
    // ids, not the effective ones.
    access.mayOpen = ::access(device.c_str(), R_OK | W_OK) == 0;
    const group* owner = ::getgrgid(info.st_gid);
    // A group id without an entry in the database is shown as its number.
    access.group = owner ? owner->gr_name : std::to_string(info.st_gid);
    // Both bits are needed since the port is opened for reading and writing: mode 0660 passes,
    // 0640 does not.
    access.groupMayUse = (info.st_mode & S_IRGRP) != 0 && (info.st_mode & S_IWGRP) != 0;

    if (const passwd* user = ::getpwuid(::getuid())) {
        // The primary group is compared separately because a group's member list usually leaves
        // out users who have it as their primary one.
        access.userInGroup = user->pw_gid == info.st_gid;
        for (char** member = owner ? owner->gr_mem : nullptr; member && *member; ++member)
            access.userInGroup = access.userInGroup || user->pw_name == std::string_view(*member);
    }
    // The first call, with size 0, only asks how many groups there are; the second fills the
    // vector. A failure (-1) counts as no groups.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    // POSIX leaves open whether getgroups includes the effective group, so that one is tested by
    // itself.
    access.sessionInGroup = ::getegid() == info.st_gid ||
                            std::find(groups.begin(), groups.end(), info.st_gid) != groups.end();
    return access;
}

// Lines of the report: a fact that is fine, one that stops the port from
// being used, and one worth knowing.
class Report
{
public:
    explicit Report(std::ostream& out) : m_out(out) {}
    void ok(const std::string& text) { m_out << "  ok       " << text << '\n'; }
    void problem(const std::string& text)
    {
        m_out << "  PROBLEM  " << text << '\n';
        // Nothing sets this back to true, so a single problem anywhere decides the closing verdict
        // and the exit status. Notes leave it alone.
        m_usable = false;
    }
    void note(const std::string& text) { m_out << "  note     " << text << '\n'; }
    void line(const std::string& text) { m_out << text << '\n'; }
    bool usable() const { return m_usable; }

private:
    // Held by reference: the stream must outlive the report.
    std::ostream& m_out;
    bool m_usable = true;
};

// The number n of a pseudo terminal's slave /dev/pts/<n>, or nothing.
std::optional<int> slaveNumber(const std::string& device)
{
    // "/dev/pts/3" gives 3; "/dev/pts/ptmx" gives nothing, because the rest must be a number.
    constexpr std::string_view kPts = "/dev/pts/";
    if (!device.starts_with(kPts))
        return std::nullopt;
    return numberOf(std::string_view(device).substr(kPts.size()));
}

// True when one of the process's descriptors is the master of pseudo
// terminal `number`: a descriptor on ptmx whose fdinfo names that index.
bool holdsMaster(const std::string& processDir, int number)
{
    const Dir descriptors(::opendir((processDir + "/fd").c_str()));
    // A process that has ended or may not be looked into counts as not holding the master.
    if (!descriptors)
        return false;
    const std::string index = "tty-index:";
    while (const dirent* descriptor = ::readdir(descriptors.get())) {
        if (!numberOf(descriptor->d_name))
            continue;
        const std::optional<std::string> target =
            linkTarget(processDir + "/fd/" + descriptor->d_name);
        // Matching the end of the path covers both /dev/ptmx and /dev/pts/ptmx.
        if (!target || !target->ends_with("ptmx"))
            continue;
        // The link reads the same for every master opened through one ptmx node, so only fdinfo
        // tells which terminal it belongs to: "tty-index:" followed by 3 matches `number` 3.
        std::ifstream info(processDir + "/fdinfo/" + descriptor->d_name);
        for (std::string line; std::getline(info, line);) {
            if (!line.starts_with(index))
                continue;
            const auto first = line.find_first_not_of(" \t", index.size());
            if (first != std::string::npos &&
                numberOf(std::string_view(line).substr(first)) == number)
                return true;
        }
    }
    return false;
}

// Only the name can be judged here, as the device is absent. For a dangling link callers pass the
// target, so a link to /dev/ttyUSB0 gets the advice about adapters whatever the link itself is
// called.
std::string missingDeviceAdvice(const std::string& device)
{
    const std::string name = baseName(device);
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM"))
        return "Is the adapter plugged in? `ls /dev/serial/by-id/` lists the adapters present, "
               "and `sudo dmesg | tail` tells what the last one plugged in became.";
    if (name.starts_with("ttyS"))
        return "This machine has no such serial port; `ls /dev/ttyS*` lists those it has.";
    return "Check the name; the line of a virtual board exists only while tarvik-board runs.";
}

// Reports the hardware behind the device, from sysfs.
void reportHardware(Report& report, const std::string& device, const std::string& sysRoot)
{
    // Has to come before the sysfs lookup: the base name of /dev/pts/3 is just "3", which would
    // find no driver and give a misleading note.
    if (device.starts_with("/dev/pts/")) {
        report.ok("A pseudo terminal (no hardware behind it), as tarvik-board serves.");
        return;
    }
    const std::string name = baseName(device);
    const TtyFacts facts = ttyFacts(name, sysRoot);
    // A note and not a problem, so the port still counts as usable.
    if (facts.driver.empty()) {
        report.note("sysfs names no driver for " + name +
                    ": no serial hardware is known behind it.");
        return;
    }
    if (facts.noUart) {
        report.problem("No serial port hardware answers at " + device + ": its driver " +
                       facts.driver + " found no UART there. Choose the port the board is on.");
        return;
    }
    // No timer is the ordinary case for anything but a USB adapter that offers one.
    if (!facts.latencyMs) {
        report.ok("Driver " + facts.driver + " serves it.");
        return;
    }
    const std::string timer = std::to_string(*facts.latencyMs) + " ms";
    // At 1 ms or less the timer is reported as fine; 16 ms, for example, leads to the note below,
    // which still leaves the port usable.
    if (*facts.latencyMs <= 1) {
        report.ok("USB serial adapter, driver " + facts.driver + ", latency timer " + timer + ".");
        return;
    }
    report.note("USB serial adapter, driver " + facts.driver + ", latency timer " + timer +
                ": it holds short replies back that long. The debugger asks for low latency when "
                "it opens the port; if connecting misses the identification byte, lower the "
                "timer to 1 ms: echo 1 | sudo tee /sys/bus/usb-serial/devices/" +
                name + "/latency_timer");
}

} // namespace

std::optional<PortDevice> deviceOfPortName(std::string_view portName)
{
    if (portName.starts_with('/')) {
        // System calls take the path as a C string and would stop at the zero byte, thus looking
        // at another file than the one named in the report.
        if (portName.find('\0') != std::string_view::npos)
            return std::nullopt;
        return PortDevice{std::string(portName), "a device path"};
    }
    const int port = portNumberFromName(portName);
    if (port == 0)
        return std::nullopt;
    const std::string variable = "TARVIK_COM" + std::to_string(port);
    // The driver itself is asked, so the check names the device that opening the port would take.
    // Constructing it opens nothing, and closing a port that is not open returns at once.
    const SerialPort driver;
    PortDevice found{driver.deviceForPort(static_cast<std::uint8_t>(port)), {}};
    // The same test as in SerialPort::deviceForPort, where an empty variable counts as not set;
    // the two must agree or the origin shown would not fit the device.
    if (const char* set = std::getenv(variable.c_str()); set != nullptr && *set != '\0')
        found.origin = "set by " + variable;
    else
        found.origin = variable + " not set";
    return found;
}

HolderScan processesHolding(const std::string& devicePath, const std::string& procRoot, pid_t self)
{
    HolderScan scan;
    const Dir processes(::opendir(procRoot.c_str()));
    if (!processes) {
        // With no process list at all nothing can be ruled out, so the result must not read as
        // "nobody has it open".
        scan.someHidden = true;
        return scan;
    }
    while (const dirent* process = ::readdir(processes.get())) {
        const std::optional<int> pid = numberOf(process->d_name);
        // Skips the entries of /proc that are no processes, and the process the caller wants left
        // out.
        if (!pid || *pid == self)
            continue;
        const std::string processDir = procRoot + "/" + process->d_name;
        const Dir descriptors(::opendir((processDir + "/fd").c_str()));
        if (!descriptors) {
            // A process that ended meanwhile is no holder; one of another
            // user's is hidden from a user who is not root.
            if (errno == EACCES || errno == EPERM)
                scan.someHidden = true;
            continue;
        }
        while (const dirent* descriptor = ::readdir(descriptors.get())) {
            if (!numberOf(descriptor->d_name))
                continue;
            // Compares the link's text, which is why a path that still contains links would match
            // nothing. A descriptor closed meanwhile has no target and so never equals the path.
            if (linkTarget(processDir + "/fd/" + descriptor->d_name) == devicePath) {
                // The process may end between the two reads; it is then listed with "?" as its
                // command.
                const PortHolder holder{*pid,
                                        firstLine(processDir + "/comm").value_or(std::string("?"))};
                const std::optional<int> slave = slaveNumber(devicePath);
                (slave && holdsMaster(processDir, *slave) ? scan.peers : scan.holders)
                    .push_back(holder);
                // One match is enough: a process with several descriptors on the device is listed
                // once.
                break;
            }
        }
    }
    // readdir promises no order, so sorting keeps the report the same from run to run.
    const auto byPid = [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; };
    std::sort(scan.holders.begin(), scan.holders.end(), byPid);
    std::sort(scan.peers.begin(), scan.peers.end(), byPid);
    return scan;
}

TtyFacts ttyFacts(const std::string& ttyName, const std::string& sysRoot)
{
    TtyFacts facts;
    const std::string tty = sysRoot + "/class/tty/" + ttyName;
    // Newer kernels put the serial core's own port and controller devices
    // (bus serial-base) between the terminal and the hardware: the driver
    // worth naming is that of the first device above them.
    std::string device = tty + "/device";
    // Each step climbs one parent by adding "/..". If the port and controller devices both belong
    // to serial-base, levels 0 and 1 are passed over and level 2 names the hardware's driver. The
    // limit of four ends the climb in an unexpected tree, leaving the driver empty.
    for (int level = 0; level < 4; ++level) {
        const std::optional<std::string> driver = linkTarget(device + "/driver");
        if (!driver)
            break;
        if (driver->find("/serial-base/") == std::string::npos) {
            // The link ends in the driver's directory, so ".../drivers/ftdi_sio" gives "ftdi_sio".
            facts.driver = baseName(*driver);
            break;
        }
        device += "/..";
    }
    // Only a type that reads as 0 sets this. A missing file, as well as text that is no number,
    // leaves it false.
    if (const std::optional<std::string> type = firstLine(tty + "/type"))
        facts.noUart = numberOf(*type) == 0;
    if (const std::optional<std::string> latency =
            firstLine(sysRoot + "/bus/usb-serial/devices/" + ttyName + "/latency_timer"))
        facts.latencyMs = numberOf(*latency);
    return facts;
}

// The tests run from the widest obstacle to the narrowest, each taking for granted that the
// earlier ones passed. With mode 0660 and a user whom the database lists in the group but whose
// session lacks it, the first two are passed and the advice is to log in again.
std::string accessAdvice(const DeviceAccess& access)
{
    if (access.mayOpen)
        return {};
    const std::string listing = " (`ls -l " + access.device + "` shows its owner and group)";
    if (!access.groupMayUse)
        return "You may not open it: only its owner may" + listing +
               ". A udev rule can give such devices to the dialout group.";
    if (!access.userInGroup)
        return "You may not open it: members of the group " + access.group +
               " may, and you are not one. Join it with `sudo usermod -aG " + access.group +
               " $USER`, then log out and in again.";
    if (!access.sessionInGroup)
        return "You may not open it yet: you joined the group " + access.group +
               " after this login. Log out and in again (or start a shell with `newgrp " +
               access.group + "`).";
    // Reached when no group fact explains the refusal, so the text points to the listing instead
    // of naming a remedy.
    return "You may not open it, although you are in its group " + access.group + listing + ".";
}

std::string noPortText(std::string_view portName)
{
    // Appended, not a literal added in front of a temporary: GCC 12's
    // optimiser warns (-Wrestrict) of the insert at the front that makes.
    std::string text = "\"";
    text += portName;
    text += "\" names no port: give COM1 to COM9, 1 to 9, or a device path beginning with /.";
    return text;
}

std::string openFailureReason(const std::string& device, std::int32_t result, bool timeoutsRefused,
                              int systemError, const PortCheckRoots& roots)
{
    // Zero stands for no known system error and adds nothing; otherwise the text starts with a
    // blank, so it can be set straight before a full stop or colon.
    const std::string systemText =
        systemError != 0 ? " (" + std::system_category().message(systemError) + ")" : "";
    // Must come before the switch: `result` is then a code of ComSetTimeouts, whose -2 means the
    // line has gone, while -2 from ComOpen means a port is open already.
    if (timeoutsRefused)
        return device + " opened, but took no time-outs" + systemText +
               ": the line went away at once.";
    switch (result) {
    case -2:
        return "Another port is open in this program already.";
    case -4:
        return device + " is not a serial device: it has no terminal settings" + systemText + ".";
    case -5:
    case -1:
        return device + " refused the line settings 38400 baud 8N1" + systemText + ".";
    // Results such as -3, for a device that could not be opened or claimed, say too little by
    // themselves; the system error and the device decide below.
    default:
        break;
    }
    struct stat info
    {
    };
    // ENOENT counts even if the device has come back since. In that case stat is skipped and
    // `info` stays unfilled, which does no harm as this branch returns; the code after it can rely
    // on `info`.
    if (systemError == ENOENT || ::stat(device.c_str(), &info) != 0) {
        if (const std::optional<std::string> target = linkTarget(device))
            return device + " is a link to " + *target + ", which does not exist. " +
                   missingDeviceAdvice(*target);
        return device + " does not exist. " + missingDeviceAdvice(device);
    }
    const std::string resolved = resolvedPath(device).value_or(device);
    if (systemError == EACCES || systemError == EPERM) {
        const std::string advice = accessAdvice(deviceAccessOf(resolved, info));
        // The advice is empty when access would be granted by now, for instance after the rights
        // changed since the failed open, so a general hint takes its place.
        return "Permission denied. " +
               (advice.empty() ? "Check who may open it: ls -l " + resolved : advice);
    }
    // Two kinds of refusal meet here: EBUSY from the terminal's exclusive mode, and EWOULDBLOCK
    // from the advisory lock that SerialPort tries to take.
    if (systemError == EBUSY || systemError == EWOULDBLOCK) {
        const HolderScan scan = processesHolding(resolved, roots.proc, ::getpid());
        // The holder may belong to another user and be hidden, or may have let go already, so the
        // text names no process.
        if (scan.holders.empty())
            return "Another program has it open for its own use. End that program, or have it "
                   "let go of the port.";
        std::string held = "It is held by";
        // Two holders read as "It is held by process 41 (a), process 77 (b)".
        for (std::size_t i = 0; i < scan.holders.size(); ++i)
            held += std::string(i == 0 ? " " : ", ") + "process " +
                    std::to_string(scan.holders[i].pid) + " (" + scan.holders[i].command + ")";
        return held + ". End that program, or have it let go of the port.";
    }
    if (!S_ISCHR(info.st_mode))
        return device + " is no terminal device, so no serial line.";
    if (systemError == ENXIO || systemError == ENODEV || systemError == EIO)
        return "No hardware answers behind " + device + systemText +
               ": the adapter is gone, or the port has no UART.";
    return device + " did not open" + (systemText.empty() ? "." : systemText + ".");
}

std::optional<bool> isTerminalDevice(dev_t device, const std::string& procRoot)
{
    std::ifstream drivers(procRoot + "/tty/drivers");
    if (!drivers)
        return std::nullopt;
    // These variables share their names with function-like macros, which expand only before an
    // opening parenthesis. They are ints so that they compare directly with the parsed columns.
    const auto major = static_cast<int>(::major(device));
    const auto minor = static_cast<int>(::minor(device));
    bool anyRow = false;
    std::string line;
    while (std::getline(drivers, line)) {
        // name, device path, major, minor or "first-last", type
        const std::vector<std::string_view> words = wordsOf(line);
        // Shorter lines lack the minor column read below.
        if (words.size() < 4)
            continue;
        const std::optional<int> rowMajor = numberOf(words[2]);
        const std::string_view minors = words[3];
        const std::size_t dash = minors.find('-');
        // Without a dash the substring runs to the end, so "5" gives the range 5 to 5, while
        // "64-95" gives 64 to 95. A device with major 4 and minor 64 lies in a row reading "4
        // 64-95".
        const std::optional<int> first = numberOf(minors.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : numberOf(minors.substr(dash + 1));
        if (!rowMajor || !first || !last)
            continue;
        anyRow = true;
        if (*rowMajor == major && minor >= *first && minor <= *last)
            return true;
    }
    // "No" is only answered when at least one row could be parsed. A table without such a row
    // counts as unreadable, so a change of format cannot make every device look like no terminal.
    return anyRow ? std::optional<bool>(false) : std::nullopt;
}

int checkPort(std::string_view portName, const PortCheckRoots& roots, std::ostream& out)
{
    Report report(out);
    const std::optional<PortDevice> port = deviceOfPortName(portName);
    if (!port) {
        report.line(noPortText(portName));
        // Kept apart from 1, so a caller can tell a mistyped name from a port that fails the
        // check.
        return 2;
    }
    const std::string& device = port->device;
    report.line("Port " + std::string(portName) + ": " + device + " (" + port->origin + ")");

    struct stat info
    {
    };
    // stat follows links and so fails on a dangling one, which linkTarget can still read.
    if (::stat(device.c_str(), &info) != 0) {
        if (const std::optional<std::string> target = linkTarget(device))
            report.problem(device + " is a link to " + *target + ", which does not exist. " +
                           missingDeviceAdvice(*target));
        else
            report.problem(device + " does not exist. " + missingDeviceAdvice(device));
        report.line("The port cannot be used.");
        return 1;
    }
    const std::string resolved = resolvedPath(device).value_or(device);
    if (!S_ISCHR(info.st_mode)) {
        report.problem(device + " is no terminal device, so no serial line.");
        report.line("The port cannot be used.");
        return 1;
    }
    // Only a definite no stops the check; when the table gives no answer the comparison is false
    // and the check goes on.
    if (isTerminalDevice(info.st_rdev, roots.proc) == false) {
        report.problem(device + " is a character device but no terminal, so no serial line.");
        report.line("The port cannot be used.");
        return 1;
    }
    report.ok(resolved == device ? device + " exists."
                                 : device + " exists: it leads to " + resolved + ".");

    // From here on a problem no longer ends the check, so one run can show both missing rights and
    // a program holding the port. `info` was read through the links and therefore fits the
    // resolved path.
    const DeviceAccess access = deviceAccessOf(resolved, info);
    if (const std::string advice = accessAdvice(access); !advice.empty())
        report.problem(advice);
    else
        report.ok("You may open it.");

    const HolderScan scan = processesHolding(resolved, roots.proc, ::getpid());
    for (const PortHolder& holder : scan.peers)
        report.ok("Process " + std::to_string(holder.pid) + " (" + holder.command +
                  ") serves the other side of this pseudo terminal.");
    // Peers were reported as fine above; only these holders make the port unusable.
    for (const PortHolder& holder : scan.holders)
        report.problem("Process " + std::to_string(holder.pid) + " (" + holder.command +
                       ") has it open. End that program, or have it let go of the port.");
    // With a peer listed, a plain "No process has it open" would contradict the line before it.
    const std::string other = scan.peers.empty() ? "" : " other";
    // The wording claims no more than the scan saw: with hidden processes it speaks only of the
    // user's own.
    if (scan.holders.empty())
        report.ok(scan.someHidden ? "None of your" + other + " processes has it open."
                                  : "No" + other + " process has it open.");
    if (scan.holders.empty() && scan.someHidden)
        report.note("Other users' processes cannot be looked into; `sudo tarvik-debugger "
                    "--check-port " +
                    std::string(portName) + "` sees them all.");

    // sysfs lists terminals by kernel name, so a link under /dev/serial/by-id has to be resolved
    // to a name such as ttyUSB0 first.
    reportHardware(report, resolved, roots.sys);
    report.line(report.usable() ? "The port can be used." : "The port cannot be used.");
    return report.usable() ? 0 : 1;
}
