/*
 * Plays the monitor program: it gathers command bytes, carries out the commands on memory and
 * core, and runs the program in step with the caller's clock. byte() collects a command and
 * runCommand() carries it out; 'S' only marks the program as running, and advance() then executes
 * what the elapsed time allows. A stop of the core passes through stopped(), which sends the
 * report. m_runStartUs and m_runUnits tie time to work done, so restartPace() must follow a change
 * of pace or a new run. m_breakpoints and m_saved gain and lose addresses together.
 */
#include "board_monitor.h"

#include "cpu/c166_registers.h"
#include "hex_text.h"

#include <algorithm>

namespace {

// While the program runs, a caller that waits for the board should look
// again this soon: a breakpoint may be hit in between. A stop goes out at
// most this late, far below the debugger's polling (every 100 ms or more),
// and a hundred wake-ups a second cost the host little; bytes from the
// line wake the board at once anyway.
constexpr std::int64_t kRunWakeUs = 10'000;
// A caller that comes back after a long time does not make the program
// catch up on more than this much at once; the rest of the time is skipped.
constexpr std::uint64_t kMaxCatchUpStates = 8'000'000;
// Used for BoardPace::Rate, whose rate is capped at a million a second, so this is at least two
// seconds of program time.
constexpr std::uint64_t kMaxCatchUpInstructions = 2'000'000;
// Full speed: a clock far beyond what the host keeps up with.
constexpr std::uint64_t kFullSpeedStatesPerSecond = 40'000'000'000;

// Takes three bytes, highest first: 00h E0h 10h is 00E010h. The caller must have them all.
std::uint32_t addressField(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 16 | static_cast<std::uint32_t>(bytes[1]) << 8 |
           bytes[2];
}

std::uint8_t byteOf(std::uint32_t value, unsigned shift)
{
    return static_cast<std::uint8_t>((value >> shift) & 0xFF);
}

// Length of a monitor command from the bytes seen so far; 0 when the bytes
// cannot start a command.
std::size_t commandLength(std::span<const std::uint8_t> command)
{
    switch (command[0]) {
    case 'S':
    case 'R':
    case 'P':
    case BoardMonitor::kEsc:
        return 1;
    case 'A':
    case 'B':
        return 4;
    case 'E':
        return 6;
    case 'V':
        // The length depends on the second byte. Until it is there, 2 keeps the command waiting
        // instead of having it dropped.
        if (command.size() < 2)
            return 2;
        if (command[1] == 'R')
            return 2;
        if (command[1] == 'M')
            return 5;
        return 0;
    default:
        return 0;
    }
}

constexpr std::uint8_t kTrapBreakpoint = 0x08;
constexpr std::uint8_t kTrapIndex = 0x0C;
constexpr std::uint8_t kTrapOverflow = 0x0D;

// The stop report for a TRAP to a vector the monitor owns.
char letterOfTrap(std::uint8_t number)
{
    switch (number) {
    case c166::kTrapNmi:
        return 'N';
    case c166::kTrapStackOverflow:
    case c166::kTrapStackUnderflow:
        return 'C';
    case kTrapBreakpoint:
        return 'I';
    case kTrapIndex:
        return 'A';
    case kTrapOverflow:
        return 'M';
    default:
        return 'S';
    }
}

} // namespace

BoardMonitor::BoardMonitor()
{
    // One bit for each of the 128 numbers a TRAP can carry. The reset trap is among them;
    // stopped() treats it as a reset of the program, not as a stop.
    std::bitset<128> owned;
    for (const std::uint8_t number :
         {c166::kTrapReset, c166::kTrapNmi, c166::kTrapStackOverflow, c166::kTrapStackUnderflow,
          kTrapBreakpoint, c166::kTrapClassB, kTrapIndex, kTrapOverflow})
        owned.set(number);
    m_core.setMonitorTraps(owned);
}

void BoardMonitor::clear()
{
    *this = BoardMonitor();
}

void BoardMonitor::start(BoardParts& board, std::uint32_t start)
{
    m_start = start;
    m_core.reset(board.memory, start);
    m_running = false;
}

// The unit depends on the pace: processor states for Clock and FullSpeed, instructions for Rate.
// advance() and stepFromBreakpoint() must count m_runUnits in the same unit. With 0 the program
// counts as running but executes nothing.
std::uint64_t BoardMonitor::unitsPerSecond(const BoardConfig& config)
{
    switch (config.pace) {
    case BoardPace::Clock:
        return config.clockHz;
    case BoardPace::Rate:
        return std::min<std::uint32_t>(config.stepsPerSecond, 1'000'000);
    case BoardPace::FullSpeed:
        return kFullSpeedStatesPerSecond;
    }
    return 0;
}

std::int64_t BoardMonitor::timeOf(const BoardParts& board, std::uint64_t units) const
{
    const std::uint64_t rate = unitsPerSecond(board.config);
    if (rate == 0)
        return board.nowUs;
    // Whole seconds and the rest are converted apart so that the product does not overflow.
    // 30,000,000 units at 20,000,000 a second give 1,000,000 + 500,000 us.
    const auto us =
        static_cast<std::int64_t>(units / rate * 1'000'000 + units % rate * 1'000'000 / rate);
    // The last instruction may run past the budget, but a report is never dated later than now.
    return std::min(board.nowUs, m_runStartUs + us);
}

void BoardMonitor::restartPace(std::int64_t nowUs)
{
    m_runStartUs = nowUs;
    m_runUnits = 0;
}

std::optional<std::int64_t> BoardMonitor::nextWakeUs(const BoardConfig& config,
                                                     std::int64_t nowUs) const
{
    // At rate 0 nothing can happen by itself, so the caller is not woken for it.
    if (!m_running || unitsPerSecond(config) == 0)
        return std::nullopt;
    return nowUs + kRunWakeUs;
}

void BoardMonitor::advance(BoardParts& board)
{
    if (!m_running)
        return;
    const std::uint64_t rate = unitsPerSecond(board.config);
    if (rate == 0)
        return;
    const bool byStates = board.config.pace != BoardPace::Rate;
    const auto unit = byStates ? c166::Core::Unit::States : c166::Core::Unit::Instructions;
    const auto elapsed =
        static_cast<std::uint64_t>(std::max<std::int64_t>(board.nowUs - m_runStartUs, 0));
    // Split as in timeOf(): 2,500,000 us at 1000 a second give 2000 + 500 units.
    const std::uint64_t due = elapsed / 1'000'000 * rate + elapsed % 1'000'000 * rate / 1'000'000;
    const std::uint64_t catchUp = byStates ? kMaxCatchUpStates : kMaxCatchUpInstructions;
    // Units beyond the limit count as done without being run. After 10 s away at 20 MHz,
    // 200,000,000 states are due; m_runUnits jumps to 192,000,000 and the last 8,000,000 are
    // executed.
    if (due > m_runUnits + catchUp)
        m_runUnits = due - catchUp;

    // Comes before the loop, because at a planted breakpoint the core would meet the trap word
    // again and stop without getting anywhere.
    if (m_stepFirst) {
        m_stepFirst = false;
        stepFromBreakpoint(board);
        if (!m_running)
            return;
    }
    // Ends when the time is used up or when stopped() clears m_running. A Budget stop is the
    // normal end of a slice and needs no report.
    while (m_running && m_runUnits < due) {
        const c166::Core::Event event = m_core.run(board.memory, due - m_runUnits, unit);
        m_runUnits += byStates ? m_core.spentStates() : m_core.spentInstructions();
        if (event.stop != c166::Core::Stop::Budget)
            stopped(board, event, timeOf(board, m_runUnits));
        // An idle core lets the rest of the time pass, so it is booked as spent and the loop ends.
        // The max keeps units already run beyond due.
        if (m_core.idle())
            m_runUnits = std::max(m_runUnits, due);
    }
}

// The program's own instruction under a planted breakpoint, executed with
// its word put back for the one instruction.
void BoardMonitor::stepFromBreakpoint(BoardParts& board)
{
    const std::uint32_t at = m_core.address();
    const auto saved = m_saved.find(at);
    // The breakpoint may have been cleared between the run command and this call; memory then
    // holds the word to execute, and the loop in advance() takes it from there.
    if (saved == m_saved.end())
        return;
    board.memory.setWord(at, saved->second);
    const c166::Core::Event event = m_core.step(board.memory);
    m_runUnits +=
        board.config.pace == BoardPace::Rate ? m_core.spentInstructions() : m_core.spentStates();
    // Planted again before anything else runs, so a loop coming back to this address stops there.
    if (m_breakpoints.count(at) != 0)
        board.memory.setWord(at, kTrapWord);
    if (event.stop != c166::Core::Stop::Budget)
        stopped(board, event, board.nowUs);
}

void BoardMonitor::stopped(BoardParts& board, const c166::Core::Event& event, std::int64_t atUs)
{
    using Stop = c166::Core::Stop;
    // Cleared for every kind of stop; after a reset, too, the program waits for the next 'S'.
    // Cases that return have sent a stop report, while those that break go on to the reset below.
    m_running = false;
    switch (event.stop) {
    case Stop::Budget:
        return;
    case Stop::Trap:
        if (event.trap == c166::kTrapReset)
            break;
        // The program may hold a TRAP with the same number. It is also reported as 'I', but only
        // an address in m_breakpoints is logged as a breakpoint hit.
        if (event.trap == kTrapBreakpoint && m_breakpoints.count(event.address) != 0) {
            board.log.note("breakpoint hit at " + hexAddress(event.address));
            sendStop(board, 'I', atUs);
            return;
        }
        board.log.note(event.what);
        sendStop(board, letterOfTrap(event.trap), atUs);
        return;
    case Stop::StackOverflow:
    case Stop::StackUnderflow:
        board.log.note(event.what);
        sendStop(board, 'C', atUs);
        return;
    case Stop::ClassB:
    case Stop::EmptyVector:
        board.log.note(event.what);
        sendStop(board, 'S', atUs);
        return;
    case Stop::SoftwareReset:
        break;
    }
    board.log.note(event.what + "; the program resets");
    m_core.reset(board.memory, m_start);
    board.line.sendReport('R', 0, 0, 0, atUs, board.config);
}

void BoardMonitor::sendStop(BoardParts& board, char letter, std::int64_t atUs)
{
    // The IP goes out highest byte first: a stop at 00E012h sends the letter, then 00h E0h 12h.
    const std::uint32_t ip = m_core.address();
    board.line.sendReport(letter, byteOf(ip, 16), byteOf(ip, 8), byteOf(ip, 0), atUs, board.config);
}

void BoardMonitor::stopWith(BoardParts& board, char letter)
{
    m_running = false;
    if (letter == 'N') {
        // The NMI flag is added to whatever TFR holds, so a PC that reads TFR can tell the cause.
        // commandRun() clears the register again.
        const std::uint16_t tfr = board.memory.wordAt(c166::kTfr);
        board.memory.setWord(c166::kTfr, static_cast<std::uint16_t>(tfr | c166::kTfrNmi));
        m_core.wake();
    }
    board.log.note(std::string("stop ") + letter + " at " + hexAddress(m_core.address()));
    sendStop(board, letter, board.nowUs);
}

void BoardMonitor::resetProgram(BoardParts& board)
{
    // A reset from outside answers no command, so the configured answer delay is not applied.
    commandReset(board, board.nowUs);
}

// --- commands ---------------------------------------------------------------------

void BoardMonitor::byte(BoardParts& board, std::uint8_t byte)
{
    m_command.push_back(byte);
    const std::size_t length = commandLength(m_command);
    // No continuation can make these bytes a command, so all of them are dropped, not just the
    // last. A 'V' followed by an unknown byte counts as two skipped bytes.
    if (length == 0) {
        for (const auto b : m_command)
            board.log.skip(SkippedKind::NoCommand, b, board.nowUs);
        m_command.clear();
        return;
    }
    if (m_command.size() < length)
        return;
    // runCommand() works on a view of m_command, so the bytes may be cleared only afterwards.
    runCommand(board);
    m_command.clear();
}

void BoardMonitor::runCommand(BoardParts& board)
{
    const std::span<const std::uint8_t> c(m_command);
    switch (c[0]) {
    case 'S':
        commandRun(board);
        return;
    case kEsc:
        // Answered also while stopped, so a PC that lost track gets a stop.
        m_running = false;
        // A program halted in an idle state is woken, so that a later run goes on with the next
        // instruction.
        m_core.wake();
        board.log.note("break at " + hexAddress(m_core.address()));
        sendStop(board, 'S', answerAt(board));
        return;
    case 'R':
        commandReset(board, answerAt(board));
        return;
    case 'A':
        // While the program runs, only the stored start changes; it takes effect at the next
        // reset. A stopped program is moved there at once.
        m_start = addressField(c.subspan(1));
        if (!m_running)
            m_core.setAddress(board.memory, m_start);
        board.log.note("start address " + hexAddress(m_start));
        return;
    case 'P': {
        const std::uint16_t psw = board.memory.wordAt(c166::kPsw);
        board.line.sendReport('P', 0, byteOf(psw, 8), byteOf(psw, 0), answerAt(board),
                              board.config);
        return;
    }
    case 'V':
        if (c[1] == 'R') {
            std::array<std::uint8_t, kDumpSize> dump{};
            const auto r = c166::Core::registers(board.memory);
            for (std::size_t k = 0; k < 16; ++k) {
                // Each register goes out high byte first, so 1234h in R0 makes the dump begin with
                // 12h 34h.
                dump[2 * k] = byteOf(r[k], 8);
                dump[2 * k + 1] = byteOf(r[k], 0);
            }
            sendDump(board, dump);
        } else {
            // Each word high byte first: the byte of the higher address leads.
            const std::uint32_t start = addressField(c.subspan(2));
            std::array<std::uint8_t, kDumpSize> dump{};
            for (std::uint32_t k = 0; k < 16; ++k) {
                dump[2 * k] = board.memory.byteAt(start + 2 * k + 1);
                dump[2 * k + 1] = board.memory.byteAt(start + 2 * k);
            }
            sendDump(board, dump);
        }
        return;
    case 'B':
        commandSetBreakpoint(board, addressField(c.subspan(1)));
        return;
    case 'E':
        // The three address bytes are followed by the word to write, high byte first, in c[4] and
        // c[5].
        commandClearBreakpoint(board, addressField(c.subspan(1)),
                               static_cast<std::uint16_t>(c[4] << 8 | c[5]));
        return;
    default:
        return;
    }
}

void BoardMonitor::commandRun(BoardParts& board)
{
    // A second 'S' must not restart the pace, or the time not yet worked off would be lost.
    if (m_running)
        return;
    const std::uint32_t at = m_core.address();
    board.memory.setWord(c166::kTfr, 0); // the monitor's trap handler is done
    m_core.wake();
    // Memory holds the trap word here, so advance() must first execute the saved instruction once.
    m_stepFirst = m_breakpoints.count(at) != 0;
    if (!m_stepFirst) {
        // A TRAP of the program itself that stopped it is not taken again.
        const std::uint16_t word = board.memory.wordAt(at);
        // 9Bh is the TRAP opcode and the upper seven bits hold its number. 189Bh gives 0Ch, the
        // letter 'A', and the run starts two bytes further on. Trap 0 and numbers reported as 'S'
        // are not stepped over. The new address stays in its 64 KB segment: after 01FFFEh comes
        // 010000h.
        if ((word & 0xFF) == 0x9B && ((word >> 9) & 0x7F) != 0 &&
            letterOfTrap(static_cast<std::uint8_t>(word >> 9)) != 'S')
            m_core.setAddress(board.memory, (at & 0xFF0000) | ((at + 2) & 0xFFFF));
    }
    m_running = true;
    // Without this the time spent stopped would count as time to catch up on.
    restartPace(board.nowUs);
    board.log.note("run from " + hexAddress(at));
}

void BoardMonitor::commandReset(BoardParts& board, std::int64_t reportAtUs)
{
    // The breakpoint tables are not touched, so breakpoints remain known to the monitor across a
    // program reset.
    m_running = false;
    m_core.reset(board.memory, m_start);
    board.log.note("program reset");
    board.line.sendReport('R', 0, 0, 0, reportAtUs, board.config);
}

void BoardMonitor::commandSetBreakpoint(BoardParts& board, std::uint32_t address)
{
    // Set twice, the breakpoint still reports the program's own word.
    const auto known = m_saved.find(address);
    // Reading memory a second time would fetch the trap word, and the program's instruction would
    // be lost.
    const std::uint16_t saved =
        known != m_saved.end() ? known->second : board.memory.wordAt(address);
    m_saved[address] = saved;
    board.memory.setWord(address, kTrapWord);
    m_breakpoints.insert(address);
    // With this fault the breakpoint is in force all the same; only the report is withheld.
    if (board.config.faults.noBreakReports) {
        board.log.note("breakpoint at " + hexAddress(address) + ", no report (fault)");
        return;
    }
    board.log.note("breakpoint at " + hexAddress(address) + ", saved word " +
                   ByteToHex(byteOf(saved, 8)) + ByteToHex(byteOf(saved, 0)) + "h");
    board.line.sendReport('B', 0, byteOf(saved, 8), byteOf(saved, 0), answerAt(board),
                          board.config);
}

void BoardMonitor::commandClearBreakpoint(BoardParts& board, std::uint32_t address,
                                          std::uint16_t word)
{
    // The word comes from the command, not from m_saved, and it is written even if no breakpoint
    // was set there. The command gets no report.
    board.memory.setWord(address, word);
    m_breakpoints.erase(address);
    m_saved.erase(address);
    board.log.note("breakpoint at " + hexAddress(address) + " cleared");
}

void BoardMonitor::sendDump(BoardParts& board, const std::array<std::uint8_t, kDumpSize>& dump)
{
    std::size_t length = kDumpSize;
    // The configured length can only shorten a dump, never lengthen it past kDumpSize.
    if (board.config.faults.shortDumps || m_shortenNextDump)
        length = std::min(kDumpSize, board.config.faults.shortDumpBytes);
    // A request from shortenNextDump() covers one dump and is used up even when shortDumps is on
    // as well.
    m_shortenNextDump = false;
    board.line.send(std::span<const std::uint8_t>(dump).first(length), answerAt(board),
                    board.config);
}

// The line adds the reply latency to this; a slow monitor's delay counts
// from the command's arrival and takes the latency in.
std::int64_t BoardMonitor::answerAt(const BoardParts& board)
{
    const BoardConfig& config = board.config;
    // With a delay of 50,000 us and a latency of 2,000 this adds 48,000, and the line brings it to
    // 50,000. A delay shorter than the latency adds nothing, so the latency is the least wait.
    return board.nowUs + std::max<std::int64_t>(0, config.answerDelayUs - config.replyLatencyUs);
}
