/*
 * Builds and decodes the byte frames of the monitor protocol: commands in one direction,
 * fixed-size reports in the other. The command functions pick a kind and its values, and frameOf()
 * lays out the bytes from kCommands; decodeCommand() matches against the same table, so both sides
 * agree on each layout. decodeReport() looks for a stop reason first and then tries the other
 * letters. Addresses and words travel high byte first, and no state is kept between calls.
 */
#include "monitor_protocol.h"

#include <algorithm>

namespace monitor {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// A command's bytes: its head (the command byte, and for the dump requests
// the letter saying which), then an address field and a saved word where it
// carries them.
struct CommandLayout
{
    CommandKind kind;
    std::string_view name;
    std::array<std::uint8_t, 2> head;
    std::size_t headSize;
    bool address;
    bool savedWord;

    // Clear breakpoint, the longest, takes 1 + 3 + 2 = 6 bytes.
    std::size_t size() const { return headSize + (address ? 3 : 0) + (savedWord ? 2 : 0); }
};

// headSize says how many head bytes count, so the 0 in one-byte heads is neither sent nor
// compared. No two rows share both head and size, which lets decodeCommand() take the first match.
constexpr CommandLayout kCommands[] = {
    {CommandKind::Run, "run", {'S', 0}, 1, false, false},
    {CommandKind::Break, "break", {kEsc, 0}, 1, false, false},
    {CommandKind::Reset, "reset", {'R', 0}, 1, false, false},
    {CommandKind::StartAddress, "start address", {'A', 0}, 1, true, false},
    {CommandKind::PswRequest, "PSW request", {'P', 0}, 1, false, false},
    {CommandKind::RegisterDumpRequest, "register dump request", {'V', 'R'}, 2, false, false},
    {CommandKind::MemoryDumpRequest, "memory dump request", {'V', 'M'}, 2, true, false},
    {CommandKind::SetBreakpoint, "set breakpoint", {'B', 0}, 1, true, false},
    {CommandKind::ClearBreakpoint, "clear breakpoint", {'E', 0}, 1, true, true},
};

const CommandLayout& layoutOf(CommandKind kind)
{
    for (const CommandLayout& layout : kCommands)
        if (layout.kind == kind)
            return layout;
    // Reached for a kind without a row, which would then be sent as run: a new CommandKind needs
    // its row in the table.
    return kCommands[0];
}

// Address and saved word are ignored where the layout has no field for them.
Frame frameOf(CommandKind kind, std::int32_t address = 0, std::int32_t savedWord = 0)
{
    const CommandLayout& layout = layoutOf(kind);
    Frame frame(layout.head.begin(),
                layout.head.begin() + static_cast<std::ptrdiff_t>(layout.headSize));
    if (layout.address) {
        const auto field = addressField(address);
        frame.insert(frame.end(), field.begin(), field.end());
    }
    if (layout.savedWord) {
        frame.push_back(static_cast<std::uint8_t>(savedWord >> 8));
        frame.push_back(static_cast<std::uint8_t>(savedWord));
    }
    return frame;
}

// Reverses addressField() and reads just the first three bytes, so a longer span may be passed.
// The result lies between 0 and FFFFFFh.
std::int32_t addressOf(std::span<const std::uint8_t> field)
{
    return (field[0] << 16) | (field[1] << 8) | field[2];
}

struct StopReason
{
    std::uint8_t letter;
    std::string_view text;
    bool asksForPsw;
};

// These letters are tried before the switch in decodeReport(), so a row with 'B', 'P' or 'R' would
// hide that case.
constexpr StopReason kStopReasons[] = {
    {'A', "Invalid index", false},      {'C', "Stack overflow", true}, {'I', "Breakpoint", true},
    {'M', "Arithmetic overflow", true}, {'N', "NMI", false},           {'S', "User break", true},
};

} // namespace

std::array<std::uint8_t, 3> addressField(std::int32_t address)
{
    // The top eight bits are dropped: E0A2h gives 00 E0 A2, and -1 gives FF FF FF.
    const auto bits = static_cast<std::uint32_t>(address);
    return {static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits)};
}

Frame runCommand()
{
    return frameOf(CommandKind::Run);
}

Frame breakCommand()
{
    return frameOf(CommandKind::Break);
}

Frame resetCommand()
{
    return frameOf(CommandKind::Reset);
}

Frame startAddressCommand(std::int32_t address)
{
    return frameOf(CommandKind::StartAddress, address);
}

Frame pswRequest()
{
    return frameOf(CommandKind::PswRequest);
}

Frame registerDumpRequest()
{
    return frameOf(CommandKind::RegisterDumpRequest);
}

Frame memoryDumpRequest(std::int32_t address)
{
    return frameOf(CommandKind::MemoryDumpRequest, address);
}

Frame setBreakpointCommand(std::int32_t address)
{
    return frameOf(CommandKind::SetBreakpoint, address);
}

Frame clearBreakpointCommand(std::int32_t address, std::int32_t savedWord)
{
    return frameOf(CommandKind::ClearBreakpoint, address, savedWord);
}

std::optional<Command> decodeCommand(std::span<const std::uint8_t> bytes)
{
    for (const CommandLayout& layout : kCommands) {
        // The size must match exactly, so a partial frame or one with trailing bytes is not
        // recognised. Testing it first also keeps the head comparison inside the received bytes.
        if (bytes.size() != layout.size() ||
            !std::equal(layout.head.begin(),
                        layout.head.begin() + static_cast<std::ptrdiff_t>(layout.headSize),
                        bytes.begin()))
            continue;
        Command command{layout.kind, layout.name, std::nullopt, std::nullopt};
        const auto fields = bytes.subspan(layout.headSize);
        if (layout.address)
            command.address = addressOf(fields);
        // Indexes 3 and 4 skip the three address bytes, so a row with a saved word must have an
        // address too.
        if (layout.savedWord)
            command.savedWord = static_cast<std::uint16_t>((fields[3] << 8) | fields[4]);
        return command;
    }
    return std::nullopt;
}

Report decodeReport(std::span<const std::uint8_t, kReportSize> bytes)
{
    Report report;
    report.letter = bytes[0];
    for (const StopReason& stop : kStopReasons) {
        if (stop.letter != bytes[0])
            continue;
        report.kind = ReportKind::Stop;
        // The address follows the letter, in bytes 1 to 3.
        report.stopAddress = addressOf(bytes.subspan(1));
        report.reason = stop.text;
        report.asksForPsw = stop.asksForPsw;
        return report;
    }
    switch (bytes[0]) {
    case 'B':
        report.kind = ReportKind::SavedWord;
        // The word sits in the last two of the three bytes after the letter; byte 1 is not looked
        // at.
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
        // Byte 0, the letter itself, is included, and the bytes are copied raw, printable or not.
        for (std::size_t i = 0; i < 3; ++i)
            report.unknownText += static_cast<char>(bytes[i]);
        break;
    }
    return report;
}

std::string pswFlagText(std::uint16_t psw, std::string_view letters)
{
    // Bits 11 and 10, then 6 down to 0, each appended in turn: inserting at
    // the front instead makes GCC 12's optimiser warn (-Wrestrict) about a
    // copy it cannot prove apart.
    std::string text;
    // Nine flags of two characters each, the last blank included: 0800h gives 'I' and then eight
    // dashes.
    text.reserve(18);
    auto append = [&text, psw](std::size_t bit, char letter) {
        text += ((psw >> bit) & 1U) != 0 ? letter : '-';
        text += ' ';
    };
    append(11, 'I');
    append(10, 'H');
    // The test comes before the decrement, so the body sees 6 down to 0 and the unsigned counter
    // is not used after it wraps. letters[0] belongs to bit 0; a set bit beyond the letters shows
    // '?', a clear one still '-'.
    for (std::size_t bit = 7; bit-- > 0;)
        append(bit, bit < letters.size() ? letters[bit] : '?');
    return text;
}

int interruptLevel(std::uint16_t psw)
{
    // The level is the top four bits, 0 to 15: C800h gives 12.
    return (psw >> 12) & 0x0F;
}

} // namespace monitor
