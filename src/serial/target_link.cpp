#include "target_link.h"

#include "loader_image.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::uint32_t kBaudRate = 38400;
constexpr std::uint8_t kDataBits = 8;
constexpr std::uint8_t kNoParity = 0;
constexpr std::uint8_t kOneStopBit = 0;

} // namespace

ShortBytes makeLoaderImage()
{
    ShortBytes image;
    image.assign(kLoaderImage);
    return image;
}

int portNumberFromName(std::string_view portName)
{
    constexpr std::string_view kPrefix = "COM";
    if (portName.starts_with(kPrefix))
        portName.remove_prefix(kPrefix.size());
    // Plain decimal digits only: from_chars into an unsigned type takes no
    // blank and no sign, and the whole rest must be the number.
    unsigned number = 0;
    const char* const end = portName.data() + portName.size();
    const auto [stop, error] = std::from_chars(portName.data(), end, number);
    if (portName.empty() || error != std::errc{} || stop != end)
        return 0;
    return number >= 1 && number <= 9 ? static_cast<int>(number) : 0;
}

TargetLink::TargetLink(ComDriver& driver) : LoaderImage(makeLoaderImage()), m_driver(driver) {}

std::optional<std::string> TargetLink::deviceOf(std::string_view portName) const
{
    // A path with a NUL inside would open the file its first part names.
    if (portName.starts_with('/'))
        return portName.find('\0') == std::string_view::npos ? std::optional<std::string>(portName)
                                                             : std::nullopt;
    const int port = portNumberFromName(portName);
    if (port == 0)
        return std::nullopt;
    return m_driver.deviceForPort(static_cast<std::uint8_t>(port));
}

bool TargetLink::OpenTarget(std::string_view portName)
{
    TargetOpen = false;
    m_openFailure = {};

    const std::optional<std::string> device = deviceOf(portName);
    if (!device)
        return false;
    m_openFailure.device = *device;

    // A failure after the device was opened releases it again, so that the
    // port is not held by a link that is not open; a port that was open
    // before this call (-2) is not this call's to close.
    const bool wasOpen = m_driver.isOpen();
    const std::int32_t opened =
        portName.starts_with('/')
            ? m_driver.ComOpenDevice(*device, kBaudRate, kDataBits, kNoParity, kOneStopBit)
            : m_driver.ComOpen(static_cast<std::uint8_t>(portNumberFromName(portName)), kBaudRate,
                               kDataBits, kNoParity, kOneStopBit);
    const std::int32_t timeouts = opened == 0 ? m_driver.ComSetTimeouts(0, 1, 1, 1, 1) : 0;
    if (opened != 0 || timeouts != 0) {
        m_openFailure.result = opened != 0 ? opened : timeouts;
        m_openFailure.timeoutsRefused = opened == 0;
        m_openFailure.systemError = m_driver.lastSystemError();
        if (!wasOpen && m_driver.isOpen())
            m_driver.ComClose();
        return false;
    }
    TargetOpen = true;
    return true;
}

std::int32_t TargetLink::SendBytes(std::int32_t n)
{
    return m_driver.ComWrite(TxBuf.first(n));
}

std::int32_t TargetLink::ReceiveBytes(std::int32_t n)
{
    const auto wanted = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(ComDriver::kBufferSize)));
    const std::int32_t count = m_driver.ComRead(wanted);
    RxBuf.clear();
    const auto& received = m_driver.ComBuffer();
    const auto stored =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), received.size());
    for (std::size_t i = 0; i < stored; ++i)
        if (!RxBuf.append(received[i]))
            break;
    return count;
}

std::int32_t TargetLink::ReceiveWaitingBytes(std::int32_t n)
{
    if (m_driver.ComPending() == ComDriver::Pending::Nothing) {
        RxBuf.clear();
        return 0;
    }
    return ReceiveBytes(n);
}

void TargetLink::CloseTarget()
{
    m_driver.ComClose();
    TargetOpen = false;
}
