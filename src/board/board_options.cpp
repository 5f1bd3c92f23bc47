/*
 * Turns the argument words into a ParsedOptions and builds the help text. parseBoardOptions walks
 * the words once from left to right and writes each setting straight into the options it will
 * return, on top of the defaults the structs carry. Three small parsers check the values and write
 * to their target only on success. The first bad word ends the walk with a message in `error`; two
 * rules between options are checked after the last word. Nothing here prints, opens a file or ends
 * the program: the caller gets `help` and `error` and acts on them.
 */
#include "board_options.h"

#include "board_console.h"

#include <charconv>
#include <cstdlib>

namespace {

// Takes one byte in hex as D5, D5h, 0xD5 or 0xD5h, in upper or lower case. `value` is written only
// when the whole text is good, so a caller can pass a setting directly and it keeps its default on
// failure.
bool parseHexByte(const std::string& text, std::uint8_t& value)
{
    std::string digits = text;
    // The length test keeps a lone "h" from becoming an empty text; it stays and from_chars
    // refuses it.
    if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H'))
        digits.pop_back();
    // from_chars takes no 0x prefix even in base 16, so it is cut off first. A bare "0x" is too
    // short for the cut: parsing then stops at the x and the test of `end` refuses it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    // Wider than a byte, so that a value too large can be seen: "1D5" gives 469 and is refused
    // instead of being cut down to D5.
    unsigned parsed = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
    // from_chars succeeds on good leading digits alone, so "D5,7" is caught only by `end` not
    // having reached the end of the text.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        parsed > 0xFF)
        return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

// Reads a decimal whole number from 0 to `max`, both included. Signs, blanks and suffixes are
// refused, and `value` stays as it was on failure. A caller that cannot use 0 has to refuse it
// itself.
bool parseCount(const std::string& text, std::uint32_t max, std::uint32_t& value)
{
    std::uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // "12x" fails because `end` stops at the x; 5000000000 does not fit 32 bits, so from_chars
    // reports an error before `max` is compared.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || parsed > max)
        return false;
    value = parsed;
    return true;
}

// Unlike parseCount this takes fractions and exponents, such as 2.5 or 1e3, because strtod does
// the reading.
bool parseSeconds(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // Written as !(parsed > 0) so that a NaN, which strtod reads from "nan", is refused with zero
    // and the negatives; parsed <= 0 would let it through.
    if (end != text.c_str() + text.size() || !(parsed > 0))
        return false;
    value = parsed;
    return true;
}

} // namespace

// Options may come in any order and may be repeated; the last one wins. That holds between the
// pace options too: "--rate 1000 --full-speed" ends at full speed, with the rate stored but not
// selected.
ParsedOptions parseBoardOptions(const std::vector<std::string>& arguments)
{
    ParsedOptions parsed;
    auto& o = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // The next word is taken as it stands, even if it begins with a dash, so "--id --trace" is
        // reported as a bad hex byte and not as a missing value.
        const std::string value = hasValue ? arguments[i + 1] : std::string();
        // Returns a copy of `parsed`, so the caller also gets the options set before the bad word.
        // Leaving through here skips the checks after the loop.
        auto fail = [&](const std::string& why) {
            parsed.error = why;
            return parsed;
        };

        // Help does not end the walk: a bad word after it still sets `error`, so a caller can find
        // both set.
        if (a == "-h" || a == "--help") {
            parsed.help = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--no-reset-on-reopen") {
            o.resetOnReopen = false;
        } else if (a == "--reset-on-reopen") {
            o.resetOnReopen = true;
        } else if (a == "--full-speed") {
            o.board.pace = BoardPace::FullSpeed;
        } else if (a == "--replay-strict") {
            o.replayStrict = true;
        } else if (a == "--leds") {
            o.leds = true;
        } else if (a == "--no-console") {
            o.console = false;
        } else if (a == "--no-identification") {
            o.board.faults.noIdentification = true;
        } else if (a == "--no-break-reports") {
            o.board.faults.noBreakReports = true;
        } else if (a == "--split-reports") {
            o.board.faults.splitReports = true;
        } else if (a == "--short-dumps") {
            // The options with a value are gathered here so that the test for a missing value and
            // the step over it are written once. A new one needs its name in this list and a
            // branch below; with the branch alone it would be reported as unknown.
            o.board.faults.shortDumps = true;
        } else if (a == "--device" || a == "--link" || a == "--id" || a == "--ack" ||
                   a == "--rate" || a == "--clock" || a == "--baud" || a == "--answer-delay" ||
                   a == "--exit-after" || a == "--replay") {
            if (!hasValue)
                return fail(a + " needs a value");
            // Steps over the value so that the next turn does not read it as an option. `a` still
            // refers to the option's name, since it was bound before the step.
            ++i;
            if (a == "--device") {
                o.device = value;
            } else if (a == "--link") {
                o.linkPath = value;
            } else if (a == "--replay") {
                // Only the path is kept. A trace that cannot be read shows up in loadReplayScript,
                // not as an error here.
                o.replayTrace = value;
            } else if (a == "--id") {
                if (!parseHexByte(value, o.board.identificationByte))
                    return fail("--id wants a hex byte such as D5, not \"" + value + "\"");
            } else if (a == "--ack") {
                // Parsed into a local first, because the setting may also hold no value at all:
                // "none" empties it, which is different from an acknowledge byte of 00.
                std::uint8_t ack = 0;
                if (value == "none")
                    o.board.acknowledgeByte.reset();
                else if (parseHexByte(value, ack))
                    o.board.acknowledgeByte = ack;
                else
                    return fail("--ack wants a hex byte or none, not \"" + value + "\"");
            } else if (a == "--rate") {
                // 0 is allowed here: it stands the program still. The pace is switched only after
                // the number has proved good.
                if (!parseCount(value, 1'000'000, o.board.stepsPerSecond))
                    return fail("--rate wants 0 to 1000000 instructions a second, not \"" + value +
                                "\"");
                o.board.pace = BoardPace::Rate;
            } else if (a == "--clock") {
                std::uint32_t mhz = 0;
                // parseCount has only an upper bound, so 0 is refused separately. Only whole
                // megahertz pass: "12.5" stops at the point and fails.
                if (!parseCount(value, 100, mhz) || mhz == 0)
                    return fail("--clock wants 1 to 100 MHz, not \"" + value + "\"");
                // The limit of 100 keeps the product at 100,000,000 or less, well inside 32 bits.
                o.board.clockHz = mhz * 1'000'000;
                o.board.pace = BoardPace::Clock;
            } else if (a == "--answer-delay") {
                std::uint32_t ms = 0;
                if (!parseCount(value, kMaxAnswerDelayMs, ms))
                    return fail("--answer-delay wants 0 to " + std::to_string(kMaxAnswerDelayMs) +
                                " milliseconds, not \"" + value + "\"");
                // Widened to 64 bits before the multiplication, so the product is not formed in 32
                // bits; 250 ms becomes 250,000 microseconds.
                o.board.answerDelayUs = std::int64_t{ms} * 1000;
            } else if (a == "--baud") {
                // This sets the speed the board's replies are timed at. It does not set a real
                // device's speed: BoardServer::openDevice puts that at 38400.
                if (!parseCount(value, 4'000'000, o.board.baudRate))
                    return fail("--baud wants a line speed such as 38400, not \"" + value + "\"");
            } else {
                // --exit-after gets here as the one name in the list without a test of its own, so
                // a branch for a new option must stand before this one.
                double seconds = 0;
                if (!parseSeconds(value, seconds))
                    return fail("--exit-after wants seconds above 0, not \"" + value + "\"");
                o.exitAfterSeconds = seconds;
            }
        } else {
            // Words are compared whole, so "--rate=1000" ends here, as does any word that is not
            // an option.
            return fail("unknown option \"" + a + "\"; try --help");
        }
    }
    // Checked after the loop because either option of a pair may come first: "--replay-strict
    // --replay t" is good.
    if (!o.device.empty() && !o.linkPath.empty())
        parsed.error = "--link is for the pseudo terminal; it cannot go with --device";
    else if (o.replayStrict && o.replayTrace.empty())
        parsed.error = "--replay-strict goes with --replay TRACE";
    return parsed;
}

// The defaults and limits in this text are typed in, not read from BoardConfig or the parser, so a
// change to one of those must be made here as well. The console commands are the exception:
// consoleHelp supplies their part.
std::string boardUsage()
{
    return std::string(
               "Usage: tarvik-board [options]\n"
               "\n"
               "A virtual C167 board for the TarvikC16x Debugger. It behaves like a board\n"
               "reset into its bootstrap loader: it answers the zero byte with its\n"
               "identification byte, checks the 32-byte first-stage loader, takes the\n"
               "second-stage loader up to B7h B7h, acknowledges it, loads the Intel HEX\n"
               "image and then runs the monitor (run, break, reset, PSW, register and\n"
               "memory dumps, breakpoints). A C166 core executes the program: the\n"
               "registers, the PSW and memory are the program's own. Port 2 is the\n"
               "board's row of LEDs; there are no other peripherals and no interrupts.\n"
               "\n"
               "It serves a new pseudo terminal and prints its path on standard output:\n"
               "  tarvik-board: serving on /dev/pts/5\n"
               "Point the debugger's port at it: type the path into the port box, or\n"
               "start the debugger with TARVIK_COM1=/dev/pts/5 and keep \"COM1\".\n"
               "\n"
               "Options:\n"
               "  --link PATH            also make a symlink PATH to the pseudo terminal\n"
               "                         (removed at exit), e.g. /tmp/tarvik-board\n"
               "  --device PATH          serve a real serial device (38400 8N1) instead\n"
               "  --id HH                identification byte (default D5, a C167)\n"
               "  --ack HH|none          acknowledge byte after stage 2 (default 01)\n"
               "  --clock MHZ            run at the pace of a C167 at MHZ (default 20):\n"
               "                         each instruction takes its documented states\n"
               "  --rate N               instead, N instructions a second whatever they\n"
               "                         are (0 stands the program still)\n"
               "  --full-speed           instead, as fast as this computer can\n"
               "  --leds                 print port 2 as a row of LEDs when it changes\n"
               "                         (at most ten times a second). At the default pace\n"
               "                         the demo's light moves about 20,000 times a second\n"
               "                         and the rows catch it here and there; with\n"
               "                         --rate 1000 it runs about four steps a second\n"
               "  --baud N               line speed the replies are timed at (default 38400)\n"
               "  --answer-delay MS      a slow monitor: each report and dump it sends in\n"
               "                         answer to a command leaves MS milliseconds after\n"
               "                         the command came (default 0: at once); stops the\n"
               "                         program makes itself are not delayed\n"
               "  --trace                print every byte in both directions with its time\n"
               "  --replay TRACE         play the board's side of a session the debugger\n"
               "                         recorded with --trace (its last run): the bootstrap\n"
               "                         download and the monitor answer as recorded, each\n"
               "                         after its recorded delay from the PC's command\n"
               "                         (just after the PC last looked for it in vain).\n"
               "                         Where the PC sends other than the trace shows, the\n"
               "                         log says so with both byte strings and the trace\n"
               "                         line, and the board goes on as its own monitor\n"
               "  --replay-strict        with --replay: stop there instead, exit status 1\n"
               "  --no-reset-on-reopen   keep the board's state when the line is opened\n"
               "                         again (default: each open finds the bootstrap\n"
               "                         loader, as if reset was pressed before connecting)\n"
               "  --exit-after SECONDS   end after this long\n"
               "  --no-console           do not read commands from standard input\n"
               "  --no-identification    start with the fault: no answer to the zero byte\n"
               "  --no-break-reports     start with the fault: no \"B\" reports\n"
               "  --split-reports        start with the fault: reports in two halves\n"
               "  --short-dumps          start with the fault: dumps of 16 bytes\n"
               "  -h, --help             this text\n"
               "\n"
               "After the image the program stands stopped at its start address until the\n"
               "run command. It ends on \"quit\", SIGINT, SIGTERM or --exit-after; the end\n"
               "of standard input does not end it (it may run in the background).\n"
               "\n"
               "Like a real board it holds little: while 256 reply bytes wait to go out it\n"
               "reads nothing, and what the PC sends meanwhile is lost. Lost bytes, and\n"
               "bytes it ignores, are logged as one line for each run of them. When its\n"
               "client has gone it clears an exclusive claim (TIOCEXCL) the client left on\n"
               "the pseudo terminal, so a debugger that was killed locks nobody out.\n"
               "\n"
               "Commands on standard input while it runs (the output repeats each after\n"
               "\"console>\" and gives its answer after \"console:\"):\n") +
           consoleHelp();
}
