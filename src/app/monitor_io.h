#pragma once

#include "monitor_protocol.h"
#include "target_link.h"

#include <cstdint>

// Puts a monitor command into TxBuf from position 1 and sends it whole; the
// count written, as SendBytes gives it.
inline std::int32_t sendFrame(TargetLink& link, const monitor::Frame& frame)
{
    link.TxBuf.assign(frame);
    return link.SendBytes(static_cast<std::int32_t>(frame.size()));
}
