#include "linux_termios.h"

// Only kernel headers here: <asm/termbits.h> defines its own struct termios.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace {

bool characterSizeFlag(std::uint8_t dataBits, tcflag_t& flag)
{
    switch (dataBits) {
    case 5:
        flag = CS5;
        return true;
    case 6:
        flag = CS6;
        return true;
    case 7:
        flag = CS7;
        return true;
    case 8:
        flag = CS8;
        return true;
    default:
        return false;
    }
}

bool parityFlags(std::uint8_t parity, tcflag_t& flags)
{
    switch (parity) {
    case 0:
        flags = 0;
        return true;
    case 1:
        flags = PARENB | PARODD;
        return true;
    case 2:
        flags = PARENB;
        return true;
    default:
        return false;
    }
}

bool stopBitFlags(std::uint8_t stopBits, tcflag_t& flags)
{
    switch (stopBits) {
    case 0:
        flags = 0;
        return true;
    case 2:
        flags = CSTOPB;
        return true;
    default:
        return false;
    }
}

// Within 3 %, about what two ends of an asynchronous line tolerate together.
bool closeEnough(speed_t actual, std::uint32_t wanted)
{
    const std::uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 100 <= std::uint64_t{wanted} * 3;
}

int retryIoctl(int fd, unsigned long request, void* argument)
{
    int result = 0;
    do {
        result = ioctl(fd, request, argument);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

int applyLineSettings(int fd, const LineSettings& settings)
{
    tcflag_t size = 0;
    tcflag_t parity = 0;
    tcflag_t stop = 0;
    if (!characterSizeFlag(settings.dataBits, size) || !parityFlags(settings.parity, parity) ||
        !stopBitFlags(settings.stopBits, stop) || settings.baudRate == 0) {
        errno = EINVAL;
        return -1;
    }

    struct termios2 line
    {
    };
    if (retryIoctl(fd, TCGETS2, &line) != 0)
        return -1;

    // Every processing flag off. HUPCL stays on so that closing the port
    // lowers the modem lines as well; CIBAUD 0 makes the input rate follow
    // the output rate.
    line.c_iflag = 0;
    line.c_oflag = 0;
    line.c_lflag = 0;
    line.c_cflag = BOTHER | size | parity | stop | CREAD | CLOCAL | HUPCL;
    line.c_ispeed = settings.baudRate;
    line.c_ospeed = settings.baudRate;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (retryIoctl(fd, TCSETS2, &line) != 0)
        return -1;

    // A driver that cannot make a rate falls back to another one and still
    // reports success; a line at the wrong speed is a failed setting.
    struct termios2 applied
    {
    };
    if (retryIoctl(fd, TCGETS2, &applied) != 0)
        return -1;
    if (!closeEnough(applied.c_ospeed, settings.baudRate)) {
        errno = EINVAL;
        return -1;
    }

    // A pseudo terminal or a bare three-wire device has no modem lines; that
    // is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (retryIoctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return -1;
    return 0;
}

int readLineSettings(int fd, LineSettings& settings)
{
    struct termios2 line
    {
    };
    if (retryIoctl(fd, TCGETS2, &line) != 0)
        return -1;

    settings.baudRate = line.c_ospeed;
    switch (line.c_cflag & CSIZE) {
    case CS5:
        settings.dataBits = 5;
        break;
    case CS6:
        settings.dataBits = 6;
        break;
    case CS7:
        settings.dataBits = 7;
        break;
    default:
        settings.dataBits = 8;
        break;
    }
    if ((line.c_cflag & PARENB) == 0)
        settings.parity = 0;
    else
        settings.parity = (line.c_cflag & PARODD) != 0 ? 1 : 2;
    settings.stopBits = (line.c_cflag & CSTOPB) != 0 ? 2 : 0;
    return 0;
}

bool requestLowLatency(int fd)
{
    const int savedErrno = errno;
    struct serial_struct serial
    {
    };
    bool on = false;
    if (retryIoctl(fd, TIOCGSERIAL, &serial) == 0) {
        on = (static_cast<unsigned>(serial.flags) & ASYNC_LOW_LATENCY) != 0;
        if (!on) {
            serial.flags |= ASYNC_LOW_LATENCY;
            on = retryIoctl(fd, TIOCSSERIAL, &serial) == 0;
        }
    }
    errno = savedErrno;
    return on;
}
