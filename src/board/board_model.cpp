#include "board_model.h"

#include "hex_text.h"
#include "target_link.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kLoaderSize = 32;
constexpr std::uint8_t kStage2End = 0xB7;
constexpr std::size_t kMaxLogLines = 1000;
constexpr std::size_t kMaxStage2Kept = 64 * 1024;
// While the program runs, a caller that waits for the board should look
// again this soon: a breakpoint may be hit in between.
constexpr std::int64_t kRunWakeUs = 2'000;
// A caller that comes back after a very long time does not make the model
// catch up on more than this many steps; the rest of the time is skipped.
constexpr std::uint64_t kMaxCatchUpSteps = 5'000'000;
// How many bytes of a skipped run the log line shows.
constexpr std::size_t kSkippedShown = 8;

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
    case BoardModel::kEsc:
        return 1;
    case 'A':
    case 'B':
        return 4;
    case 'E':
        return 6;
    case 'V':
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

} // namespace

std::string hexAddress(std::uint32_t address)
{
    return ByteToHex(byteOf(address, 16)) + ByteToHex(byteOf(address, 8)) +
           ByteToHex(byteOf(address, 0)) + "h";
}

const char* phaseName(BoardPhase phase)
{
    switch (phase) {
    case BoardPhase::WaitingForZero:
        return "waiting for zero";
    case BoardPhase::Loader:
        return "loader";
    case BoardPhase::Stage2:
        return "stage 2";
    case BoardPhase::Image:
        return "image";
    case BoardPhase::Monitor:
        return "monitor";
    case BoardPhase::Silent:
        return "silent";
    }
    return "?";
}

BoardModel::BoardModel(BoardConfig config) : m_config(std::move(config)) {}

// --- time and the line ------------------------------------------------------

void BoardModel::receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs)
{
    advanceTo(nowUs);
    if (m_hungUp)
        return;
    // A board busy sending does not read: what arrives meanwhile is lost.
    for (const std::uint8_t byte : bytes) {
        if (m_queued.size() >= m_config.transmitBufferBytes)
            skip(Skipped::Overrun, byte);
        else
            receiveByte(byte);
    }
}

void BoardModel::advanceTo(std::int64_t nowUs)
{
    m_nowUs = std::max(m_nowUs, nowUs);
    if (m_running && m_config.stepsPerSecond != 0)
        runTo();
    putOnLine();
    logSkipped(m_nowUs - kSkippedQuietUs);
}

void BoardModel::runTo()
{
    const std::int64_t elapsed = m_nowUs - m_runStartUs;
    const auto rate =
        static_cast<std::uint64_t>(std::min<std::uint32_t>(m_config.stepsPerSecond, 1'000'000));
    const auto elapsedUs = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0));
    const std::uint64_t due =
        elapsedUs / 1'000'000 * rate + elapsedUs % 1'000'000 * rate / 1'000'000;
    if (due > m_runSteps + kMaxCatchUpSteps)
        m_runSteps = due - kMaxCatchUpSteps;

    const std::uint32_t end = blockEnd();
    while (m_runSteps < due) {
        m_cpu.step(m_memory, m_startAddress, end);
        ++m_runSteps;
        if (m_breakpoints.count(m_cpu.ip()) != 0) {
            const std::int64_t hitUs = stepTimeUs(m_runSteps);
            stopProgram();
            note("breakpoint hit at " + hexAddress(m_cpu.ip()));
            sendStopReport('I', hitUs);
            return;
        }
    }
}

std::int64_t BoardModel::stepTimeUs(std::uint64_t step) const
{
    const auto rate =
        static_cast<std::uint64_t>(std::min<std::uint32_t>(m_config.stepsPerSecond, 1'000'000));
    const std::uint64_t us = step / rate * 1'000'000 + (step % rate * 1'000'000 + rate - 1) / rate;
    return m_runStartUs + static_cast<std::int64_t>(us);
}

std::vector<std::uint8_t> BoardModel::takeOutput(std::int64_t nowUs, std::size_t limit)
{
    advanceTo(nowUs);
    const std::size_t count = std::min(limit, m_untaken.size());
    std::vector<std::uint8_t> out(m_untaken.begin(),
                                  m_untaken.begin() + static_cast<std::ptrdiff_t>(count));
    m_untaken.erase(m_untaken.begin(), m_untaken.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

// Moves the reply bytes whose time has come onto the line.
void BoardModel::putOnLine()
{
    while (!m_queued.empty() && m_queued.front().dueUs - m_config.handOverEarlyUs <= m_nowUs) {
        const std::uint8_t byte = m_queued.front().byte;
        m_queued.pop_front();
        if (m_untaken.size() < kMaxUntakenBytes)
            m_untaken.push_back(byte);
        else
            skip(Skipped::Untaken, byte);
    }
}

std::optional<std::int64_t> BoardModel::nextWakeUs() const
{
    std::optional<std::int64_t> wake;
    const auto earliest = [&wake](std::int64_t at) { wake = std::min(wake.value_or(at), at); };
    if (!m_queued.empty())
        earliest(m_queued.front().dueUs - m_config.handOverEarlyUs);
    for (const auto& run : m_skipped)
        if (run.bytes != 0)
            earliest(run.lastUs + kSkippedQuietUs);
    if (m_running && m_config.stepsPerSecond != 0)
        earliest(m_nowUs + kRunWakeUs);
    return wake;
}

void BoardModel::sendBytes(std::span<const std::uint8_t> bytes, std::int64_t atUs)
{
    if (m_hungUp)
        return;
    const std::int64_t byteUs =
        m_config.baudRate == 0 ? 0 : 10'000'000 / static_cast<std::int64_t>(m_config.baudRate);
    std::int64_t due = std::max(atUs + m_config.replyLatencyUs, m_lineFreeUs);
    for (const std::uint8_t byte : bytes) {
        due += byteUs;
        m_queued.push_back({due, byte});
    }
    m_lineFreeUs = due;
}

void BoardModel::sendReport(char letter, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                            std::int64_t atUs)
{
    const std::array<std::uint8_t, kReportSize> report{static_cast<std::uint8_t>(letter), b2, b3,
                                                       b4};
    if (!m_config.faults.splitReports) {
        sendBytes(report, atUs);
        return;
    }
    const std::span<const std::uint8_t> whole(report);
    sendBytes(whole.first(2), atUs);
    sendBytes(whole.subspan(2), m_lineFreeUs + m_config.faults.splitDelayUs);
}

void BoardModel::sendStopReport(char letter, std::int64_t atUs)
{
    const std::uint32_t ip = m_cpu.ip();
    sendReport(letter, byteOf(ip, 16), byteOf(ip, 8), byteOf(ip, 0), atUs);
}

void BoardModel::sendDump(const std::array<std::uint8_t, kDumpSize>& dump)
{
    std::size_t length = kDumpSize;
    if (m_config.faults.shortDumps || m_shortenNextDump)
        length = std::min(kDumpSize, m_config.faults.shortDumpBytes);
    m_shortenNextDump = false;
    sendBytes(std::span<const std::uint8_t>(dump).first(length), m_nowUs);
}

void BoardModel::skip(Skipped kind, std::uint8_t byte)
{
    SkippedRun& run = m_skipped[static_cast<std::size_t>(kind)];
    ++run.bytes;
    run.lastUs = m_nowUs;
    if (run.first.size() < kSkippedShown)
        run.first.push_back(byte);
}

// One line for each run whose last byte came at or before `endedByUs`; those
// runs start afresh.
void BoardModel::logSkipped(std::int64_t endedByUs)
{
    for (std::size_t k = 0; k < m_skipped.size(); ++k) {
        SkippedRun& run = m_skipped[k];
        if (run.bytes == 0 || run.lastUs > endedByUs)
            continue;
        std::string shown;
        for (const std::uint8_t byte : run.first)
            shown += (shown.empty() ? "" : " ") + ByteToHex(byte) + "h";
        if (run.bytes > run.first.size())
            shown += " ...";
        const std::string count = run.bytes == 1 ? "1 byte" : std::to_string(run.bytes) + " bytes";
        switch (static_cast<Skipped>(k)) {
        case Skipped::Noise:
            appendLog("bootstrap: " + count + " ignored, waiting for 00h: " + shown);
            break;
        case Skipped::NoCommand:
            appendLog("monitor: " + count + " that start no command dropped: " + shown);
            break;
        case Skipped::Overrun:
            appendLog("overrun: " + count + " from the PC lost while " +
                      std::to_string(m_config.transmitBufferBytes) +
                      " reply bytes waited to go out");
            break;
        case Skipped::Untaken:
            appendLog("line: " + count + " lost after " + std::to_string(kMaxUntakenBytes) +
                      " that the PC did not take");
            break;
        case Skipped::Count:
            break;
        }
        run = {};
    }
}

void BoardModel::note(const std::string& line)
{
    logSkipped(INT64_MAX);
    appendLog(line);
}

void BoardModel::appendLog(const std::string& line)
{
    m_log.push_back(line);
    if (m_log.size() > kMaxLogLines)
        m_log.pop_front();
    if (m_logListener)
        m_logListener(line);
}

// --- triggers ---------------------------------------------------------------

bool BoardModel::stopWith(char letter, std::int64_t nowUs)
{
    advanceTo(nowUs);
    if (m_phase != BoardPhase::Monitor || m_hungUp) {
        note(std::string("stop ") + letter + " ignored: the monitor is not running");
        return false;
    }
    stopProgram();
    note(std::string("stop ") + letter + " at " + hexAddress(m_cpu.ip()));
    sendStopReport(letter, m_nowUs);
    return true;
}

void BoardModel::setStepsPerSecond(std::uint32_t rate, std::int64_t nowUs)
{
    advanceTo(nowUs);
    m_config.stepsPerSecond = rate;
    // Count the steps afresh from now, at the new rate.
    m_runStartUs = m_nowUs;
    m_runSteps = 0;
}

bool BoardModel::resetProgram(std::int64_t nowUs)
{
    advanceTo(nowUs);
    if (m_phase != BoardPhase::Monitor || m_hungUp) {
        note("reset ignored: the monitor is not running");
        return false;
    }
    commandReset();
    return true;
}

void BoardModel::resetToBootstrap()
{
    m_phase = BoardPhase::WaitingForZero;
    m_hungUp = false;
    m_loader.clear();
    m_stage2.clear();
    m_stage2Count = 0;
    m_lastStage2WasB7 = false;
    m_hexReader.reset();
    m_hexAddressing.reset();
    m_imageStart.reset();
    m_records = 0;
    m_memory.clear();
    m_loaded.clear();
    m_cpu.reset(0);
    m_startAddress = 0;
    m_breakpoints.clear();
    m_running = false;
    m_command.clear();
    m_queued.clear();
    m_untaken.clear();
    m_lineFreeUs = m_nowUs;
    m_shortenNextDump = false;
    note("reset: bootstrap loader waits for the zero byte");
}

void BoardModel::hangUp()
{
    m_hungUp = true;
    m_queued.clear();
    m_untaken.clear();
    note("hang-up: the line is dead");
}

void BoardModel::injectGarbage(std::span<const std::uint8_t> bytes, std::int64_t nowUs)
{
    advanceTo(nowUs);
    note("garbage: " + std::to_string(bytes.size()) + " bytes");
    sendBytes(bytes, m_nowUs);
}

void BoardModel::sendUnknownReport(std::int64_t nowUs, char letter)
{
    advanceTo(nowUs);
    note(std::string("unknown report ") + letter);
    sendReport(letter, 0, 0, 0, m_nowUs);
}

// --- bootstrap --------------------------------------------------------------

void BoardModel::receiveByte(std::uint8_t byte)
{
    switch (m_phase) {
    case BoardPhase::WaitingForZero:
        bootstrapByte(byte);
        return;
    case BoardPhase::Loader:
        loaderByte(byte);
        return;
    case BoardPhase::Stage2:
        stage2Byte(byte);
        return;
    case BoardPhase::Image:
        imageByte(byte);
        return;
    case BoardPhase::Monitor:
        monitorByte(byte);
        return;
    case BoardPhase::Silent:
        return;
    }
}

void BoardModel::bootstrapByte(std::uint8_t byte)
{
    // The chip measures the baud rate on the zero byte; anything else is noise.
    if (byte != 0x00) {
        skip(Skipped::Noise, byte);
        return;
    }
    m_phase = BoardPhase::Loader;
    if (m_config.faults.noIdentification) {
        note("bootstrap: zero byte, no identification byte (fault)");
        return;
    }
    note("bootstrap: zero byte, identification " + ByteToHex(m_config.identificationByte) + "h");
    const std::uint8_t id = m_config.identificationByte;
    sendBytes(std::span<const std::uint8_t>(&id, 1), m_nowUs);
}

void BoardModel::loaderByte(std::uint8_t byte)
{
    m_loader.push_back(byte);
    if (m_loader.size() < kLoaderSize)
        return;

    const ShortBytes expected = makeLoaderImage();
    for (std::size_t i = 0; i < kLoaderSize; ++i) {
        const auto want = expected[static_cast<int>(i) + 1];
        if (m_loader[i] != want) {
            goSilent("first-stage loader differs at byte " + std::to_string(i + 1) + ": " +
                     ByteToHex(m_loader[i]) + "h instead of " + ByteToHex(want) + "h");
            return;
        }
    }
    note("first-stage loader received, running it");
    m_phase = BoardPhase::Stage2;
}

void BoardModel::stage2Byte(std::uint8_t byte)
{
    ++m_stage2Count;
    if (m_stage2.size() < kMaxStage2Kept)
        m_stage2.push_back(byte);

    const bool end = m_lastStage2WasB7 && byte == kStage2End;
    m_lastStage2WasB7 = byte == kStage2End && !end;
    if (!end)
        return;

    m_phase = BoardPhase::Image;
    if (!m_config.acknowledgeByte || m_config.faults.noAcknowledge) {
        note("stage 2: " + std::to_string(m_stage2Count) + " bytes, no acknowledge");
        return;
    }
    note("stage 2: " + std::to_string(m_stage2Count) + " bytes, acknowledge " +
         ByteToHex(*m_config.acknowledgeByte) + "h");
    const std::uint8_t ack = *m_config.acknowledgeByte;
    sendBytes(std::span<const std::uint8_t>(&ack, 1), m_nowUs);
}

void BoardModel::imageByte(std::uint8_t byte)
{
    switch (m_hexReader.feed(byte)) {
    case IntelHexReader::Status::NeedMore:
        return;
    case IntelHexReader::Status::Error:
        goSilent("image: bad record \"" + m_hexReader.text() + "\": " + m_hexReader.error());
        return;
    case IntelHexReader::Status::Record:
        applyRecord(m_hexReader.record());
        return;
    }
}

void BoardModel::applyRecord(const HexRecord& record)
{
    ++m_records;
    switch (record.type) {
    case HexRecord::kData: {
        for (std::size_t i = 0; i < record.data.size(); ++i)
            m_memory.setByte(m_hexAddressing.addressOf(record.offset, i), record.data[i]);
        if (!record.data.empty()) {
            const std::uint32_t first = m_hexAddressing.addressOf(record.offset, 0);
            const std::uint32_t last =
                m_hexAddressing.addressOf(record.offset, record.data.size() - 1);
            if (last >= first) {
                m_loaded.add(first, last + 1);
            } else { // wrapped inside its 64 KB window
                m_loaded.add(first, (first | 0xFFFF) + 1);
                m_loaded.add(last & ~0xFFFFu, last + 1);
            }
        }
        return;
    }
    case HexRecord::kEndOfFile:
        startMonitor();
        return;
    case HexRecord::kExtendedSegmentAddress:
    case HexRecord::kExtendedLinearAddress:
        if (!m_hexAddressing.apply(record))
            goSilent("image: address record \"" + m_hexReader.text() + "\" beyond 16 MB");
        return;
    case HexRecord::kStartSegmentAddress: {
        const auto& d = record.data;
        const std::uint32_t segment = static_cast<std::uint32_t>(d[0] << 8 | d[1]);
        const std::uint32_t offset = static_cast<std::uint32_t>(d[2] << 8 | d[3]);
        m_imageStart = (segment * 16 + offset) & BoardMemory::kAddressMask;
        return;
    }
    case HexRecord::kStartLinearAddress: {
        const auto& d = record.data;
        m_imageStart = (static_cast<std::uint32_t>(d[1]) << 16 |
                        static_cast<std::uint32_t>(d[2]) << 8 | d[3]) &
                       BoardMemory::kAddressMask;
        return;
    }
    default:
        return;
    }
}

void BoardModel::startMonitor()
{
    m_phase = BoardPhase::Monitor;
    m_startAddress = m_imageStart.value_or(m_loaded.lowest());
    m_cpu.reset(m_startAddress);
    m_running = false;
    note("image: " + std::to_string(m_records) + " records; monitor ready, program stopped at " +
         hexAddress(m_startAddress));
}

void BoardModel::goSilent(const std::string& why)
{
    note(why + "; the board stays silent");
    m_phase = BoardPhase::Silent;
}

// --- monitor ----------------------------------------------------------------

void BoardModel::monitorByte(std::uint8_t byte)
{
    m_command.push_back(byte);
    const std::size_t length = commandLength(m_command);
    if (length == 0) {
        for (const auto b : m_command)
            skip(Skipped::NoCommand, b);
        m_command.clear();
        return;
    }
    if (m_command.size() < length)
        return;
    runCommand();
    m_command.clear();
}

void BoardModel::runCommand()
{
    const std::span<const std::uint8_t> c(m_command);
    switch (c[0]) {
    case 'S':
        commandRun();
        return;
    case kEsc:
        commandBreak();
        return;
    case 'R':
        commandReset();
        return;
    case 'A':
        commandStartAddress(addressField(c.subspan(1)));
        return;
    case 'P': {
        const std::uint16_t psw = m_cpu.psw();
        sendReport('P', 0, byteOf(psw, 8), byteOf(psw, 0), m_nowUs);
        return;
    }
    case 'V':
        if (c[1] == 'R')
            sendRegisterDump();
        else
            sendMemoryDump(addressField(c.subspan(2)));
        return;
    case 'B':
        commandSetBreakpoint(addressField(c.subspan(1)));
        return;
    case 'E':
        commandClearBreakpoint(addressField(c.subspan(1)),
                               static_cast<std::uint16_t>(c[4] << 8 | c[5]));
        return;
    default:
        return;
    }
}

void BoardModel::commandRun()
{
    if (m_running)
        return;
    // The program leaves the IP it stands on without trapping there again,
    // so a run from a breakpoint goes on.
    m_running = true;
    m_runStartUs = m_nowUs;
    m_runSteps = 0;
    note("run from " + hexAddress(m_cpu.ip()));
}

void BoardModel::commandBreak()
{
    // Answered also while stopped, so a PC that lost track gets a stop.
    stopProgram();
    note("break at " + hexAddress(m_cpu.ip()));
    sendStopReport('S', m_nowUs);
}

void BoardModel::commandReset()
{
    stopProgram();
    m_cpu.reset(m_startAddress);
    note("program reset");
    sendReport('R', 0, 0, 0, m_nowUs);
}

void BoardModel::commandStartAddress(std::uint32_t address)
{
    m_startAddress = address;
    if (!m_running)
        m_cpu.setIp(address);
    note("start address " + hexAddress(address));
}

void BoardModel::commandSetBreakpoint(std::uint32_t address)
{
    const std::uint16_t saved = m_memory.wordAt(address);
    m_memory.setWord(address, kTrapWord);
    m_breakpoints.insert(address);
    if (m_config.faults.noBreakReports) {
        note("breakpoint at " + hexAddress(address) + ", no report (fault)");
        return;
    }
    note("breakpoint at " + hexAddress(address) + ", saved word " + ByteToHex(byteOf(saved, 8)) +
         ByteToHex(byteOf(saved, 0)) + "h");
    sendReport('B', 0, byteOf(saved, 8), byteOf(saved, 0), m_nowUs);
}

void BoardModel::commandClearBreakpoint(std::uint32_t address, std::uint16_t savedWord)
{
    m_memory.setWord(address, savedWord);
    m_breakpoints.erase(address);
    note("breakpoint at " + hexAddress(address) + " cleared");
}

void BoardModel::sendRegisterDump()
{
    std::array<std::uint8_t, kDumpSize> dump{};
    const auto& r = m_cpu.registers();
    for (std::size_t k = 0; k < 16; ++k) {
        dump[2 * k] = byteOf(r[k], 8);
        dump[2 * k + 1] = byteOf(r[k], 0);
    }
    sendDump(dump);
}

void BoardModel::sendMemoryDump(std::uint32_t start)
{
    // Each word high byte first: the byte of the higher address leads.
    std::array<std::uint8_t, kDumpSize> dump{};
    for (std::uint32_t k = 0; k < 16; ++k) {
        dump[2 * k] = m_memory.byteAt(start + 2 * k + 1);
        dump[2 * k + 1] = m_memory.byteAt(start + 2 * k);
    }
    sendDump(dump);
}

// --- the program ------------------------------------------------------------

void BoardModel::stopProgram()
{
    m_running = false;
}

std::uint32_t BoardModel::blockEnd() const
{
    const std::uint32_t end = m_loaded.endOfRunHolding(m_startAddress);
    return end != 0 ? end : m_startAddress + 2;
}
