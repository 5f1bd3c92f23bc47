#include "monitor_protocol.h"

namespace monitor {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

Frame withAddress(std::initializer_list<std::uint8_t> head, std::int32_t address)
{
    Frame frame(head);
    const auto field = addressField(address);
    frame.insert(frame.end(), field.begin(), field.end());
    return frame;
}

struct StopReason
{
    std::uint8_t letter;
    std::string_view text;
    bool asksForPsw;
};

constexpr StopReason kStopReasons[] = {
    {'A', "Invalid index", false},      {'C', "Stack overflow", true}, {'I', "Breakpoint", true},
    {'M', "Arithmetic overflow", true}, {'N', "NMI", false},           {'S', "User break", true},
};

} // namespace

std::array<std::uint8_t, 3> addressField(std::int32_t address)
{
    const auto bits = static_cast<std::uint32_t>(address);
    return {static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits)};
}

Frame runCommand()
{
    return {'S'};
}

Frame breakCommand()
{
    return {kEsc};
}

Frame resetCommand()
{
    return {'R'};
}

Frame startAddressCommand(std::int32_t address)
{
    return withAddress({'A'}, address);
}

Frame pswRequest()
{
    return {'P'};
}

Frame registerDumpRequest()
{
    return {'V', 'R'};
}

Frame memoryDumpRequest(std::int32_t address)
{
    return withAddress({'V', 'M'}, address);
}

Frame setBreakpointCommand(std::int32_t address)
{
    return withAddress({'B'}, address);
}

Frame clearBreakpointCommand(std::int32_t address, std::int32_t savedWord)
{
    Frame frame = withAddress({'E'}, address);
    frame.push_back(static_cast<std::uint8_t>(savedWord >> 8));
    frame.push_back(static_cast<std::uint8_t>(savedWord));
    return frame;
}

Report decodeReport(std::span<const std::uint8_t, kReportSize> bytes)
{
    Report report;
    report.letter = bytes[0];
    for (const StopReason& stop : kStopReasons) {
        if (stop.letter != bytes[0])
            continue;
        report.kind = ReportKind::Stop;
        report.stopAddress = (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        report.reason = stop.text;
        report.asksForPsw = stop.asksForPsw;
        return report;
    }
    switch (bytes[0]) {
    case 'B':
        report.kind = ReportKind::SavedWord;
        report.savedWord = static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
        break;
    case 'P':
        report.kind = ReportKind::Psw;
        report.psw = static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
        break;
    case 'R':
        report.kind = ReportKind::Reset;
        report.reason = "Reset";
        break;
    default:
        report.kind = ReportKind::Unknown;
        report.unknownText = "Got: ";
        for (std::size_t i = 0; i < 3; ++i)
            report.unknownText += static_cast<char>(bytes[i]);
        break;
    }
    return report;
}

std::string pswFlagText(std::uint16_t psw, std::string_view letters)
{
    // Built from the right: bit 0 ends the text, bit 11 begins it.
    std::string text;
    auto prepend = [&text](bool set, char letter) {
        text.insert(0, set ? std::string{letter, ' '} : std::string("- "));
    };
    for (std::size_t bit = 0; bit < 7; ++bit)
        prepend((psw >> bit) & 1U, bit < letters.size() ? letters[bit] : '?');
    prepend((psw >> 10) & 1U, 'H');
    prepend((psw >> 11) & 1U, 'I');
    return text;
}

int interruptLevel(std::uint16_t psw)
{
    return (psw >> 12) & 0x0F;
}

} // namespace monitor
