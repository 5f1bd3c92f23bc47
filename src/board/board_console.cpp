/*
 * Runs the board's text console: one typed line goes in, the board is changed or questioned, and a
 * reply text comes back with an action for the caller. applyConsoleCommand splits the line into
 * words and tries the command names in turn; the helpers above it parse arguments and format
 * registers, memory and status. Nothing is kept here between calls, since settings and faults live
 * in the BoardModel and its config. Wrong arguments get a usage text and leave the board as it
 * was. consoleTranscript turns a command and its reply into prefixed lines for a log.
 */
#include "board_console.h"

#include "cpu/c166_registers.h"
#include "hex_text.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// Splits at any run of white space, so leading, trailing and doubled blanks produce no empty
// words.
std::vector<std::string> words(std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// "on" / "off" into a flag; false when the word is neither.
bool parseSwitch(const std::vector<std::string>& w, bool& flag)
{
    // The flag is written only after this check, so a mistyped word leaves the fault setting
    // unchanged. A true result also tells the caller that w[1] exists.
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return false;
    flag = w[1] == "on";
    return true;
}

// High byte first, whatever the order in memory: 0xF600 becomes the text of F6 followed by that of
// 00.
std::string word(std::uint16_t value)
{
    return ByteToHex(static_cast<std::uint8_t>(value >> 8)) +
           ByteToHex(static_cast<std::uint8_t>(value & 0xFF));
}

// The clock is shown in whole megahertz, rounded down: 20,000,000 Hz reads as 20 MHz.
std::string paceText(const BoardConfig& config)
{
    switch (config.pace) {
    case BoardPace::Clock:
        return "pace of a C167 at " + std::to_string(config.clockHz / 1'000'000) + " MHz";
    case BoardPace::Rate:
        return std::to_string(config.stepsPerSecond) + " instructions a second";
    case BoardPace::FullSpeed:
        return "full speed";
    }
    // Reached only if the pace holds a value outside the enum; a new pace needs its own case
    // above.
    return "?";
}

std::string statusLine(const BoardModel& board)
{
    std::ostringstream out;
    out << "phase " << phaseName(board.phase()) << (board.hungUp() ? " (hung up)" : "")
        << ", program " << (board.running() ? "running" : "stopped") << " at "
        << hexAddress(board.ip()) << ", " << board.breakpoints().size() << " breakpoints, "
        << board.stepCount() << " instructions, " << paceText(board.config());
    // The delay is kept in microseconds and shown in milliseconds, the unit the delay command
    // takes.
    if (board.config().answerDelayUs > 0)
        out << ", answers " << board.config().answerDelayUs / 1000 << " ms after each command";
    return out.str();
}

// R0..R15 and the registers around them, as the core has them now.
std::string registerLines(const BoardModel& board)
{
    const auto r = board.registers();
    std::string text;
    for (std::size_t k = 0; k < 16; ++k) {
        // Eight registers a line: a line break comes before R8, nothing before R0 and a blank
        // before the others. The extra blank after R0 to R9 keeps the columns aligned with R10 to
        // R15.
        text += k % 8 == 0 ? (k == 0 ? "" : "\n") : " ";
        text += 'R';
        text += std::to_string(k);
        text += k < 10 ? " =" : "=";
        text += word(r[k]);
    }
    const BoardMemory& m = board.memory();
    const std::uint16_t psw = board.psw();
    std::string flags;
    // Indexed by bit number, so N is bit 0 and E is bit 4. The loop runs downwards and prints E
    // first: a PSW of 0009h has bits 3 and 0 set and gives "-Z--N".
    const char* names = "NCVZE";
    for (int bit = 4; bit >= 0; --bit)
        flags += (psw >> bit) & 1 ? names[bit] : '-';
    // SP, CP, MDH, MDL and the DPPs are read as words from the board's memory, while IP and PSW
    // come from the board's own accessors. The four DPPs are neighbouring words, hence the steps
    // of 2.
    text += "\nIP=" + hexAddress(board.ip()) + " PSW=" + word(psw) + " (" + flags +
            ") SP=" + word(m.wordAt(c166::kSp)) + " CP=" + word(m.wordAt(c166::kCp)) +
            " MDH=" + word(m.wordAt(c166::kMdh)) + " MDL=" + word(m.wordAt(c166::kMdl)) +
            " DPP0..3=" + word(m.wordAt(c166::kDpp0)) + " " + word(m.wordAt(c166::kDpp0 + 2)) +
            " " + word(m.wordAt(c166::kDpp0 + 4)) + " " + word(m.wordAt(c166::kDpp0 + 6));
    return text;
}

// "0x" before or "h" after the digits marks them as hex; true when `text`
// had one of them, which it then lacks.
bool dropHexMark(std::string& text)
{
    // The size checks leave a bare "0x" or "h" as it is, so the number parser then rejects it.
    // Only one mark is removed: "0x10h" becomes "10h", which also fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.erase(0, 2);
        return true;
    }
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.pop_back();
        return true;
    }
    return false;
}

// Accepts the text only if all of it is digits of the base and the value fits 32 bits. A sign, a
// blank or trailing letters make it fail. After a failure `value` may still have changed, as "12z"
// stores 12, so callers must not use it.
bool parseNumber(const std::string& digits, int base, std::uint32_t& value)
{
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

// An address: hex digits, with or without the mark (F600, F600h, 0xF600).
bool parseAddress(const std::string& text, std::uint32_t& value)
{
    std::string digits = text;
    // The result is ignored because an address is hex with or without the mark. The limit below is
    // 24 bits: FFFFFF passes, 1000000 does not.
    dropHexMark(digits);
    return parseNumber(digits, 16, value) && value <= 0xFFFFFF;
}

// A count: decimal, or hex with the mark (16, 10h, 0x10).
bool parseCount(const std::string& text, std::uint32_t& value)
{
    std::string digits = text;
    // parseNumber takes `digits` by reference, so it sees the text after dropHexMark has shortened
    // it, in whichever order the arguments are evaluated. "10" gives 10 and "10h" gives 16, while
    // "FF" without a mark fails.
    return parseNumber(digits, dropHexMark(digits) ? 16 : 10, value);
}

// 16 bytes a line from `start`, at most 256 bytes.
std::string memoryLines(const BoardModel& board, std::uint32_t start, std::uint32_t count)
{
    std::string text;
    // `at` is an offset from `start`, not an address. With start F600h and count 20, the first
    // line holds 16 bytes from F600h and the second holds the last 4 from F610h. The caller
    // enforces the limit of 256.
    for (std::uint32_t at = 0; at < count; at += 16) {
        text += at == 0 ? "" : "\n";
        text += hexAddress(start + at);
        text += ':';
        for (std::uint32_t k = at; k < std::min(count, at + 16); ++k) {
            text += ' ';
            text += ByteToHex(board.memoryByte(start + k));
        }
    }
    return text;
}

} // namespace

// The command always gives the first line; an empty reply adds none. A line break at the very end
// of the reply adds no blank line, but an empty line in the middle is kept.
std::vector<std::string> consoleTranscript(std::string_view command, std::string_view reply)
{
    std::vector<std::string> lines{"console> " + std::string(command)};
    while (!reply.empty()) {
        const auto end = reply.find('\n');
        lines.push_back("console: " + std::string(reply.substr(0, end)));
        // Removes the line break along with the line. Without a further break the whole rest goes,
        // which ends the loop.
        reply.remove_prefix(end == std::string_view::npos ? reply.size() : end + 1);
    }
    return lines;
}

// Port 2 as a row of LEDs, P2.7 on the left: "*" lit, "." dark.
std::string ledRow(std::uint16_t port2)
{
    // Only the low byte is drawn, although the hex word shows all 16 bits: 0005h gives ".....*.*".
    std::string row;
    for (int bit = 7; bit >= 0; --bit)
        row += (port2 >> bit) & 1 ? '*' : '.';
    return "P2=" + word(port2) + "  LEDs P2.7..P2.0 " + row;
}

// Written by hand and not consulted when commands are matched, so a new command or a changed limit
// has to be entered here as well as in applyConsoleCommand.
const char* consoleHelp()
{
    return "  stop A|C|I|M|N|S   the program stops with that report at its IP\n"
           "  reset              the program resets by itself (an \"R\" report)\n"
           "  reset-board        back to the bootstrap loader, as after pressing reset\n"
           "  hangup             drop the line (a pseudo terminal is replaced by a new one)\n"
           "  garbage            send 3 bytes that belong to no message\n"
           "  unknown            send a report with the unknown letter \"X\"\n"
           "  split on|off       send each report in two halves 30 ms apart\n"
           "  nobreak on|off     answer set-breakpoint without a \"B\" report\n"
           "  shortdump          cut the next dump to 16 bytes\n"
           "  noid on|off        do not answer the bootstrap zero byte\n"
           "  noack on|off       no acknowledge byte after stage 2\n"
           "  nmi                the program stops with an NMI (an \"N\" report)\n"
           "  regs               R0..R15, IP, PSW, SP, CP, MDH, MDL, DPP0..3\n"
           "  mem ADDR [COUNT]   COUNT bytes of memory from ADDR; ADDR in hex (F600), COUNT\n"
           "                     decimal (16) or hex with 0x or h (0x10, 10h); default 32,\n"
           "                     at most 256\n"
           "  p2                 port 2 as a row of LEDs\n"
           "  clock MHZ          run at the pace of a C167 clocked at MHZ (1 to 100)\n"
           "  rate N             run N instructions a second whatever they are (0 stands still)\n"
           "  full               run as fast as this computer can\n"
           "  delay MS           the monitor answers each command MS milliseconds after it\n"
           "                     came (0 to 60000; 0: at once)\n"
           "  status             phase, IP, breakpoints, instructions, pace\n"
           "  quit               end tarvik-board\n";
}

// Names are matched exactly, including case. Commands that take no argument ignore further words,
// so "status now" works like "status". nowUs is passed on to the board calls that need the current
// time.
ConsoleResult applyConsoleCommand(std::string_view line, BoardModel& board, std::int64_t nowUs)
{
    const auto w = words(line);
    if (w.empty())
        return {};
    const std::string& command = w[0];
    // A reference into the board's own config, so the on/off commands below take effect without a
    // further call.
    auto& faults = board.config().faults;

    if (command == "quit" || command == "exit")
        return {ConsoleAction::Quit, "bye"};
    if (command == "help")
        return {ConsoleAction::None, consoleHelp()};
    if (command == "status")
        return {ConsoleAction::None, statusLine(board)};
    if (command == "stop") {
        // The length checks come first, so w[1][0] is read only when the word exists and has
        // exactly one letter.
        if (w.size() != 2 || w[1].size() != 1 ||
            std::string_view("ACIMNS").find(w[1][0]) == std::string_view::npos)
            return {ConsoleAction::None, "usage: stop A|C|I|M|N|S"};
        return {ConsoleAction::None, board.stopWith(w[1][0], nowUs)
                                         ? "stop " + w[1] + " sent"
                                         : "no monitor running: nothing sent"};
    }
    if (command == "nmi")
        return {ConsoleAction::None, board.stopWith('N', nowUs)
                                         ? "NMI: stop N sent"
                                         : "no monitor running: nothing sent"};
    if (command == "regs")
        return {ConsoleAction::None, registerLines(board)};
    if (command == "p2")
        return {ConsoleAction::None, ledRow(board.port2())};
    if (command == "mem") {
        std::uint32_t start = 0;
        std::uint32_t count = 32;
        // Start and count are used only if this whole check passes; without a third word the count
        // stays at 32.
        if (w.size() < 2 || w.size() > 3 || !parseAddress(w[1], start) ||
            (w.size() == 3 && (!parseCount(w[2], count) || count == 0 || count > 256)))
            return {ConsoleAction::None, "usage: mem ADDR [COUNT] (ADDR hex; COUNT 1 to 256, "
                                         "decimal, or hex as 0x100 or 100h)"};
        return {ConsoleAction::None, memoryLines(board, start, count)};
    }
    if (command == "full") {
        board.setFullSpeed(nowUs);
        return {ConsoleAction::None, "full speed"};
    }
    if (command == "clock") {
        std::uint32_t mhz = 0;
        // The conditional yields a string of its own, which the reference keeps alive to the end
        // of the block. A missing or surplus argument gives an empty text and so ends in the usage
        // reply, as in delay and rate below.
        const auto& text = w.size() == 2 ? w[1] : std::string();
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mhz);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || mhz == 0 ||
            mhz > 100)
            return {ConsoleAction::None, "usage: clock MHZ (1 to 100)"};
        // The limit of 100 checked above keeps this product within 32 bits: at most 100,000,000.
        board.setClock(mhz * 1'000'000, nowUs);
        return {ConsoleAction::None, "pace of a C167 at " + text + " MHz"};
    }
    if (command == "delay") {
        std::uint32_t ms = 0;
        const auto& text = w.size() == 2 ? w[1] : std::string();
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
            ms > kMaxAnswerDelayMs)
            return {ConsoleAction::None, "usage: delay MS (0 to 60000 milliseconds)"};
        // Written straight into the config, unlike the pace commands, which go through a board
        // method with the current time. 250 ms is stored as 250,000.
        board.config().answerDelayUs = std::int64_t{ms} * 1000;
        return {ConsoleAction::None, ms == 0 ? std::string("the monitor answers at once")
                                             : "the monitor answers each command " +
                                                   std::to_string(ms) + " ms after it came"};
    }
    if (command == "reset")
        return {ConsoleAction::None, board.resetProgram(nowUs)
                                         ? "reset report sent"
                                         : "no monitor running: nothing sent"};
    if (command == "reset-board") {
        board.resetToBootstrap();
        return {ConsoleAction::None, "board reset into the bootstrap loader"};
    }
    if (command == "hangup") {
        // The board drops its side at once; the HangUp action tells the caller to deal with the
        // line itself.
        board.hangUp();
        return {ConsoleAction::HangUp, "line dropped"};
    }
    if (command == "garbage") {
        static constexpr std::uint8_t kGarbage[] = {0xFF, 0x00, 0x7E};
        board.injectGarbage(kGarbage, nowUs);
        return {ConsoleAction::None, "garbage sent"};
    }
    if (command == "unknown") {
        board.sendUnknownReport(nowUs, 'X');
        return {ConsoleAction::None, "unknown report sent"};
    }
    if (command == "shortdump") {
        board.shortenNextDump();
        return {ConsoleAction::None, "the next dump will be short"};
    }
    // parseSwitch runs before either text is chosen, so the fault is already set when the reply is
    // built, and w[1] is read only on success. The three commands after this one work the same
    // way.
    if (command == "split")
        return {ConsoleAction::None,
                parseSwitch(w, faults.splitReports) ? "split " + w[1] : "usage: split on|off"};
    if (command == "nobreak")
        return {ConsoleAction::None, parseSwitch(w, faults.noBreakReports)
                                         ? "nobreak " + w[1]
                                         : "usage: nobreak on|off"};
    if (command == "noid")
        return {ConsoleAction::None,
                parseSwitch(w, faults.noIdentification) ? "noid " + w[1] : "usage: noid on|off"};
    if (command == "noack")
        return {ConsoleAction::None,
                parseSwitch(w, faults.noAcknowledge) ? "noack " + w[1] : "usage: noack on|off"};
    if (command == "rate") {
        std::uint32_t rate = 0;
        const auto& text = w.size() == 2 ? w[1] : std::string();
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
        // Zero is allowed here, unlike for clock: it makes the program stand still.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
            rate > 1'000'000)
            return {ConsoleAction::None, "usage: rate N (0 to 1000000 instructions a second)"};
        board.setStepsPerSecond(rate, nowUs);
        return {ConsoleAction::None, "rate " + text};
    }
    return {ConsoleAction::None, "unknown command \"" + command + "\"; try help"};
}
