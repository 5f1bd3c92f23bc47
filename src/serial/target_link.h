#pragma once

#include "com_driver.h"
#include "short_bytes.h"

#include <cstdint>
#include <string_view>

// The first-stage bootstrap loader: 32 bytes of C16x code that the chip's
// bootstrap loader stores at FA40h and runs. It receives everything that
// follows into FA60h upward and jumps there after two B7h bytes in a row.
ShortBytes makeLoaderImage();

// The one road between the debugger and the board: opens the port chosen by
// name at 38400 8N1 with short time-outs, and moves frames through TxBuf and
// RxBuf.
class TargetLink
{
public:
    explicit TargetLink(ComDriver& driver);

    TargetLink(const TargetLink&) = delete;
    TargetLink& operator=(const TargetLink&) = delete;

    // "COM1".."COM9", "1".."9", or a device path beginning with "/".
    bool OpenTarget(std::string_view portName);
    // Sends TxBuf positions 1 to n; the count written, or -1 with no port.
    std::int32_t SendBytes(std::int32_t n);
    // Receives up to n bytes into RxBuf; the count read (0 when none), -1
    // with no port.
    std::int32_t ReceiveBytes(std::int32_t n);
    void CloseTarget();

    // True once the open line has hung up.
    bool lineGone() const { return m_driver.lineGone(); }
    ComDriver& driver() { return m_driver; }

    ShortBytes TxBuf;
    ShortBytes RxBuf;
    bool TargetOpen = false;
    const ShortBytes LoaderImage;

private:
    ComDriver& m_driver;
};
