#pragma once

#include "monitor_protocol.h"
#include "session_engine.h"
#include "target_link.h"

#include <cstdint>
#include <vector>

// Puts a monitor command into TxBuf from position 1 and sends it whole; the
// count written, as SendBytes gives it.
inline std::int32_t sendFrame(TargetLink& link, const monitor::Frame& frame)
{
    link.TxBuf.assign(frame);
    return link.SendBytes(static_cast<std::int32_t>(frame.size()));
}

// The session's line over the target link: commands through TxBuf, what
// arrived through RxBuf.
class LinkSessionLine final : public SessionLine
{
public:
    explicit LinkSessionLine(TargetLink& link) : m_link(link) {}

    std::int32_t send(const monitor::Frame& frame) override { return sendFrame(m_link, frame); }
    std::vector<std::uint8_t> receiveWaiting(std::size_t max) override
    {
        return received(m_link.ReceiveWaitingBytes(static_cast<std::int32_t>(max)));
    }
    std::vector<std::uint8_t> receive(std::size_t count) override
    {
        return received(m_link.ReceiveBytes(static_cast<std::int32_t>(count)));
    }
    bool gone() const override { return m_link.lineGone(); }

private:
    std::vector<std::uint8_t> received(std::int32_t count)
    {
        std::vector<std::uint8_t> bytes;
        for (std::int32_t i = 1; i <= count && i <= 80; ++i)
            bytes.push_back(m_link.RxBuf[i]);
        return bytes;
    }
    TargetLink& m_link;
};
