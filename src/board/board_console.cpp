#include "board_console.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace {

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
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return false;
    flag = w[1] == "on";
    return true;
}

std::string statusLine(const BoardModel& board)
{
    std::ostringstream out;
    out << "phase " << phaseName(board.phase()) << (board.hungUp() ? " (hung up)" : "")
        << ", program " << (board.running() ? "running" : "stopped") << " at "
        << hexAddress(board.ip()) << ", " << board.breakpoints().size() << " breakpoints, "
        << board.stepCount() << " steps";
    return out.str();
}

} // namespace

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
           "  rate N             execute N words per second\n"
           "  status             phase, IP, breakpoints\n"
           "  quit               end tarvik-board\n";
}

ConsoleResult applyConsoleCommand(std::string_view line, BoardModel& board, std::int64_t nowUs)
{
    const auto w = words(line);
    if (w.empty())
        return {};
    const std::string& command = w[0];
    auto& faults = board.config().faults;

    if (command == "quit" || command == "exit")
        return {ConsoleAction::Quit, "bye"};
    if (command == "help")
        return {ConsoleAction::None, consoleHelp()};
    if (command == "status")
        return {ConsoleAction::None, statusLine(board)};
    if (command == "stop") {
        if (w.size() != 2 || w[1].size() != 1 ||
            std::string_view("ACIMNS").find(w[1][0]) == std::string_view::npos)
            return {ConsoleAction::None, "usage: stop A|C|I|M|N|S"};
        return {ConsoleAction::None, board.stopWith(w[1][0], nowUs)
                                         ? "stop " + w[1] + " sent"
                                         : "no monitor running: nothing sent"};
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
        if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
            rate > 1'000'000)
            return {ConsoleAction::None, "usage: rate N (0 to 1000000 words per second)"};
        board.setStepsPerSecond(rate, nowUs);
        return {ConsoleAction::None, "rate " + text};
    }
    return {ConsoleAction::None, "unknown command \"" + command + "\"; try help"};
}
