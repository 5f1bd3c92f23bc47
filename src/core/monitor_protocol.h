#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The byte protocol spoken with the monitor on the board once the download
// is done: one-byte commands with fixed fields from the PC, 4-byte reports
// and 32-byte dumps from the board. No framing, lengths or checksums: the PC
// knows what to read from its own state. Every multi-byte field goes most
// significant byte first.
namespace monitor {

constexpr std::size_t kReportSize = 4;
constexpr std::size_t kDumpSize = 32;

using Frame = std::vector<std::uint8_t>;

// The 3-byte address field: the low 24 bits of `address`. A value below zero
// is taken as its two's complement, so -8 goes out as FF FF F8.
std::array<std::uint8_t, 3> addressField(std::int32_t address);

// Commands, PC to board, in the order of their bytes.
Frame runCommand();                                // "S"
Frame breakCommand();                              // ESC
Frame resetCommand();                              // "R"
Frame startAddressCommand(std::int32_t address);   // "A" address
Frame pswRequest();                                // "P"
Frame registerDumpRequest();                       // "V" "R"
Frame memoryDumpRequest(std::int32_t address);     // "V" "M" address
Frame setBreakpointCommand(std::int32_t address);  // "B" address
Frame clearBreakpointCommand(std::int32_t address, // "E" address word
                             std::int32_t savedWord);

// The commands as one set: the builders above make their frames from it, and
// decodeCommand reads a frame back by it (for the protocol trace).
enum class CommandKind {
    Run,
    Break,
    Reset,
    StartAddress,
    PswRequest,
    RegisterDumpRequest,
    MemoryDumpRequest,
    SetBreakpoint,
    ClearBreakpoint,
};

struct Command
{
    CommandKind kind = CommandKind::Run;
    // What the command is called: "run", "set breakpoint", ...
    std::string_view name;
    // The fields it carries, where it has them.
    std::optional<std::int32_t> address;
    std::optional<std::uint16_t> savedWord;
};

// The command whose frame `bytes` is, whole and exactly; nothing for any
// other byte string.
std::optional<Command> decodeCommand(std::span<const std::uint8_t> bytes);

// What the first byte of a report says. The same letter means something else
// from the PC: reports are always read in this table.
enum class ReportKind {
    Stop,      // "A", "C", "I", "M", "N", "S": the program stopped
    SavedWord, // "B": answer to a set-breakpoint command
    Psw,       // "P": answer to the PSW request
    Reset,     // "R": the program was reset
    Unknown,   // any other byte, lower-case letters included
};

struct Report
{
    ReportKind kind = ReportKind::Unknown;
    std::uint8_t letter = 0;
    // Stop reports: the IP where the program stopped, and the reason shown.
    std::int32_t stopAddress = 0;
    std::string_view reason;
    // Stop reports "C", "I", "M" and "S" are followed by the PSW request.
    bool asksForPsw = false;
    // "B": the word the monitor saved when it planted the breakpoint.
    std::uint16_t savedWord = 0;
    // "P": the processor status word.
    std::uint16_t psw = 0;
    // Unknown reports: "Got: " and the first three bytes as characters.
    std::string unknownText;
};

Report decodeReport(std::span<const std::uint8_t, kReportSize> bytes);

// The flag box's text for a PSW: nine fields of two characters for bits 11,
// 10, 6, 5, 4, 3, 2, 1 and 0, each the flag's letter and a blank when set and
// "- " when clear. `letters` names bits 0 to 6 (normally "NCVZEMU"); bits 7 to
// 9 never show.
std::string pswFlagText(std::uint16_t psw, std::string_view letters);
// The interrupt level, PSW bits 15 to 12 (0 to 15).
int interruptLevel(std::uint16_t psw);

} // namespace monitor
