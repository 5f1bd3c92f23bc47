#pragma once

#include "com_driver.h"
#include "short_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The first-stage bootstrap loader (kLoaderImage, loader_image.h) as the
// link sends it.
ShortBytes makeLoaderImage();

// The port number a name selects: "COM" at its very start is dropped and the
// rest must be plain decimal digits and nothing else, 1 to 9 ("COM3", "3",
// "COM03"). 0 for every other name ("com1", "COM", "COM10", "COM1 ", " 1",
// "+1").
int portNumberFromName(std::string_view portName);

// The one road between the debugger and the board: opens the port chosen by
// name at 38400 8N1 with short time-outs, and moves frames through TxBuf and
// RxBuf.
class TargetLink
{
public:
    explicit TargetLink(ComDriver& driver);

    TargetLink(const TargetLink&) = delete;
    TargetLink& operator=(const TargetLink&) = delete;

    // Opens "COM1".."COM9" or "1".."9" (portNumberFromName), or a device
    // path beginning with "/", at 38400 baud 8N1 with the short time-outs
    // (reads n + 1 ms, no gap limit; writes n + 1 ms). False when the name
    // selects no port or the driver fails; a device that the driver opened
    // before failing is closed again.
    bool OpenTarget(std::string_view portName);
    // Sends TxBuf positions 1 to n; the count written, or -1 with no port.
    std::int32_t SendBytes(std::int32_t n);
    // Receives up to n (0 to 256) bytes into RxBuf from position 1 and sets
    // its length; bytes past 80 are dropped, later positions keep what they
    // held. The count read (also when bytes were dropped; 0 when none), -1
    // with no port.
    std::int32_t ReceiveBytes(std::int32_t n);
    // ReceiveBytes for a reader that comes back soon anyway (the poller):
    // when a look at the line (ComPending) finds nothing waiting, it returns
    // 0 at once and empties RxBuf as a read of nothing does, instead of
    // waiting out the read's time-out. When something is there, or the
    // driver cannot tell, it is ReceiveBytes with its time-outs.
    std::int32_t ReceiveWaitingBytes(std::int32_t n);
    void CloseTarget();

    // True once the open line has hung up.
    bool lineGone() const { return m_driver.lineGone(); }

    // The device a port name selects: the path itself, the device the
    // driver gives COM<n>, or nothing when the name selects no port.
    std::optional<std::string> deviceOf(std::string_view portName) const;
    // Why the last OpenTarget returned false, for telling the person.
    struct OpenFailure
    {
        // The device the name selected; empty when it selected none.
        std::string device;
        // The driver's result: ComOpen's code, or ComSetTimeouts' code when
        // the time-outs were refused (`timeoutsRefused`).
        std::int32_t result = 0;
        bool timeoutsRefused = false;
        // errno as the driver kept it; 0 when not known.
        std::int32_t systemError = 0;
    };
    const OpenFailure& lastOpenFailure() const { return m_openFailure; }
    // The driver's report of the line settings in force, while open.
    std::optional<ComDriver::OpenSettings> settingsInForce() const
    {
        return m_driver.settingsInForce();
    }

    ShortBytes TxBuf;
    ShortBytes RxBuf;
    bool TargetOpen = false;
    const ShortBytes LoaderImage;

private:
    ComDriver& m_driver;
    OpenFailure m_openFailure;
};
