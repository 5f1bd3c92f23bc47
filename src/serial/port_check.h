#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// `tarvik-debugger --check-port PORT`: what stands between the person and a
// working serial port, told without opening the port (opening a serial
// device may switch DTR and reset the board) and without a window.
//
// The facts are gathered by plain functions with the /proc and /sys roots
// passed in, so tests can lay out a fake tree.

// Where the check looks for processes and devices.
struct PortCheckRoots
{
    std::string proc = "/proc";
    std::string sys = "/sys";
};

// The device a port name selects, as the port box takes the name: "COM1" to
// "COM9" or "1" to "9" (TARVIK_COM<n>, else /dev/ttyS<n-1>), or a path
// beginning with "/". Nothing for any other name.
struct PortDevice
{
    std::string device;
    // How the name came to mean the device, e.g. "set by TARVIK_COM1".
    std::string origin;
};
std::optional<PortDevice> deviceOfPortName(std::string_view portName);

// A process that has a file open.
struct PortHolder
{
    pid_t pid = 0;
    // Its command name (/proc/<pid>/comm).
    std::string command;
};

struct HolderScan
{
    std::vector<PortHolder> holders;
    // Of a pseudo terminal: the processes that hold its master as well as
    // its slave. They serve the other side of the line (tarvik-board keeps
    // its own slave open) and are its peer, not programs holding the port.
    std::vector<PortHolder> peers;
    // Some processes' descriptors could not be looked at (other users'
    // processes, for a user who is not root).
    bool someHidden = false;
};

// The processes other than `self` with a descriptor open on `devicePath`
// (an absolute path without links, as the kernel names open files under
// <proc>/<pid>/fd), in order of their process id. For a pseudo terminal's
// slave /dev/pts/<n>, a process that also holds master <n> (a descriptor on
// ptmx whose fdinfo says "tty-index: <n>") is a peer, not a holder.
HolderScan processesHolding(const std::string& devicePath, const std::string& procRoot, pid_t self);

// What sysfs tells of a terminal device, by its name under /dev ("ttyUSB0").
struct TtyFacts
{
    // The driver bound to the hardware behind it ("ftdi_sio", "cdc_acm",
    // "serial8250"); empty for a terminal with no hardware (a pseudo
    // terminal, a console).
    std::string driver;
    // A USB serial adapter's latency timer in ms, where it has one.
    std::optional<int> latencyMs;
    // A legacy serial port whose driver found no UART at its address: the
    // device exists, but no byte goes anywhere (sysfs "type" 0).
    bool noUart = false;
};
TtyFacts ttyFacts(const std::string& ttyName, const std::string& sysRoot);

// Whether the user may open the device, and the facts that explain a no.
struct DeviceAccess
{
    bool mayOpen = false;
    std::string device;
    // The group that owns the device, and whether its members may read and
    // write it.
    std::string group;
    bool groupMayUse = false;
    // The user is a member of that group in the group database, and the
    // current login session has it (membership is taken on at login).
    bool userInGroup = false;
    bool sessionInGroup = false;
};

// What to tell for `access`: an empty text when the user may open the device,
// else what to do about it (join the group, log in again, ...).
std::string accessAdvice(const DeviceAccess& access);

// Whether the character device numbered `device` is a terminal: one of the
// ranges the kernel's terminal drivers list in <procRoot>/tty/drivers.
// Nothing when that table cannot be read.
std::optional<bool> isTerminalDevice(dev_t device, const std::string& procRoot);

// What to tell when a port name selects no port.
std::string noPortText(std::string_view portName);

// Why `device` did not open, from the driver's result (ComOpen's code, or
// ComSetTimeouts' when `timeoutsRefused`) and the system's error code: the
// cause and what to do about it, in a sentence or two. Looks at the device
// (it exists, who may open it, which process holds it) the way the port
// check does.
std::string openFailureReason(const std::string& device, std::int32_t result, bool timeoutsRefused,
                              int systemError, const PortCheckRoots& roots);

// Checks the port the name selects and reports on `out`, a line per fact.
// The exit status: 0 when the port can be used, 1 when it cannot, 2 when the
// name selects no port.
int checkPort(std::string_view portName, const PortCheckRoots& roots, std::ostream& out);
