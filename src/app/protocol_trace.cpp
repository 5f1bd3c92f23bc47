#include "protocol_trace.h"

#include "hex_text.h"
#include "monitor_protocol.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

std::string hexBytes(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += ByteToHex(byte);
    }
    return text;
}

// A 3-byte address field as six hex digits; callers pass at least 3 bytes.
std::string addressText(std::span<const std::uint8_t> field)
{
    return ByteToHex(field[0]) + ByteToHex(field[1]) + ByteToHex(field[2]);
}

bool isEndRecord(std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view kEnd = ":00000001FF";
    return bytes.size() == kEnd.size() && std::equal(bytes.begin(), bytes.end(), kEnd.begin());
}

} // namespace

ProtocolTrace::ProtocolTrace(std::ostream& out)
    : m_out(out), m_start(std::chrono::steady_clock::now())
{
}

std::string ProtocolTrace::commandMeaning(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return "unknown";
    const std::size_t n = bytes.size();
    switch (bytes[0]) {
    case 'S':
        return n == 1 ? "run" : "unknown";
    case 0x1B:
        return n == 1 ? "break" : "unknown";
    case 'R':
        return n == 1 ? "reset" : "unknown";
    case 'P':
        return n == 1 ? "PSW request" : "unknown";
    case 'A':
        return n == 4 ? "start address " + addressText(bytes.subspan(1)) : "unknown";
    case 'B':
        return n == 4 ? "set breakpoint " + addressText(bytes.subspan(1)) : "unknown";
    case 'E':
        return n == 6 ? "clear breakpoint " + addressText(bytes.subspan(1)) + " word " +
                            ByteToHex(bytes[4]) + ByteToHex(bytes[5])
                      : "unknown";
    case 'V':
        if (n == 2 && bytes[1] == 'R')
            return "register dump request";
        if (n == 5 && bytes[1] == 'M')
            return "memory dump request " + addressText(bytes.subspan(2));
        return "unknown";
    default:
        return "unknown";
    }
}

std::string ProtocolTrace::arrivalMeaning(std::span<const std::uint8_t> bytes, std::uint32_t asked)
{
    if (asked == monitor::kDumpSize)
        return bytes.size() == monitor::kDumpSize ? "dump" : "dump, short";
    if (bytes.size() != monitor::kReportSize)
        return "part of a report";
    const monitor::Report report =
        monitor::decodeReport(std::span<const std::uint8_t, monitor::kReportSize>(bytes.data(), 4));
    char word[8];
    switch (report.kind) {
    case monitor::ReportKind::Stop:
        return std::string("stop report ") + static_cast<char>(report.letter) + " (" +
               std::string(report.reason) + ") at " + addressText(bytes.subspan(1));
    case monitor::ReportKind::SavedWord:
        std::snprintf(word, sizeof word, "%04X", report.savedWord);
        return std::string("saved word ") + word;
    case monitor::ReportKind::Psw:
        std::snprintf(word, sizeof word, "%04X", report.psw);
        return std::string("PSW ") + word;
    case monitor::ReportKind::Reset:
        return "reset report";
    case monitor::ReportKind::Unknown:
        break;
    }
    return "unknown";
}

void ProtocolTrace::line(const char* direction, std::span<const std::uint8_t> bytes,
                         const std::string& meaning)
{
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char time[32];
    std::snprintf(time, sizeof time, "%12.6f", seconds);
    m_out << time << "  " << direction << "  " << hexBytes(bytes) << "  " << meaning << '\n';
    m_out.flush();
}

void ProtocolTrace::opened(const std::string& device, std::int32_t result)
{
    m_bootstrap = true;
    line("open       ", {},
         device + (result == 0 ? "" : " failed (" + std::to_string(result) + ")"));
}

void ProtocolTrace::closed()
{
    line("close      ", {}, "");
}

void ProtocolTrace::sent(std::span<const std::uint8_t> bytes)
{
    if (m_bootstrap) {
        const bool imageLine = !bytes.empty() && bytes[0] == ':' &&
                               std::all_of(bytes.begin(), bytes.end(),
                                           [](std::uint8_t b) { return b > 0x20 && b < 0x7F; });
        line("PC -> board", bytes,
             imageLine ? "bootstrap image line \"" + std::string(bytes.begin(), bytes.end()) + "\""
                       : std::string("bootstrap"));
        if (isEndRecord(bytes))
            m_bootstrap = false;
        return;
    }
    line("PC -> board", bytes, commandMeaning(bytes));
}

void ProtocolTrace::received(std::span<const std::uint8_t> bytes, std::uint32_t asked)
{
    line("board -> PC", bytes, m_bootstrap ? "bootstrap" : arrivalMeaning(bytes, asked));
}

std::int32_t TracingComDriver::ComOpenDevice(const std::string& device, std::uint32_t baudRate,
                                             std::uint8_t dataBits, std::uint8_t parity,
                                             std::uint8_t stopBits)
{
    const std::int32_t result =
        m_driver.ComOpenDevice(device, baudRate, dataBits, parity, stopBits);
    if (m_trace != nullptr)
        m_trace->opened(device, result);
    return result;
}

std::int32_t TracingComDriver::ComWrite(std::span<const std::uint8_t> bytes)
{
    const std::int32_t written = m_driver.ComWrite(bytes);
    if (written > 0 && m_trace != nullptr)
        m_trace->sent(bytes.first(static_cast<std::size_t>(written)));
    return written;
}

std::int32_t TracingComDriver::ComRead(std::uint32_t n)
{
    const std::int32_t read = m_driver.ComRead(n);
    if (read > 0 && m_trace != nullptr)
        m_trace->received(std::span<const std::uint8_t>(m_driver.ComBuffer().data(),
                                                        static_cast<std::size_t>(read)),
                          n);
    return read;
}

std::int32_t TracingComDriver::ComClose()
{
    const bool wasOpen = m_driver.isOpen();
    const std::int32_t result = m_driver.ComClose();
    if (wasOpen && m_trace != nullptr)
        m_trace->closed();
    return result;
}
