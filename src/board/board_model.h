#pragma once

#include "board_memory.h"
#include "cpu_model.h"
#include "intel_hex_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// Faults the board can be told to show, for tests and demonstrations. They
// stay in force until switched off; resetToBootstrap() keeps them.
struct BoardFaults
{
    bool noIdentification = false; // the zero byte gets no answer
    bool noAcknowledge = false;    // stage 2 ends without the acknowledge byte
    bool noBreakReports = false;   // set-breakpoint plants the trap but sends no "B" report
    bool splitReports = false;     // every report goes out as 2 bytes, then 2 more later
    bool shortDumps = false;       // every dump stops after shortDumpBytes bytes
    std::int64_t splitDelayUs = 30'000;
    std::size_t shortDumpBytes = 16;
};

struct BoardConfig
{
    // What the chip answers to the bootstrap zero byte; a C167 says D5h.
    std::uint8_t identificationByte = 0xD5;
    // What the second-stage loader answers after its last byte; none: silent.
    std::optional<std::uint8_t> acknowledgeByte = 0x01;
    // Line speed of the board's replies: each byte takes 10 bit times.
    // 0: replies take no time on the wire.
    std::uint32_t baudRate = 38400;
    // Time from the last byte of a command to the first bit of its reply.
    std::int64_t replyLatencyUs = 100;
    // How long before its last bit would arrive a reply byte is handed over
    // (0: exactly then). Serving a line, the board hands bytes over a little
    // early rather than wait for them once more.
    std::int64_t handOverEarlyUs = 0;
    // Reply bytes the board holds before they go out on the line. While
    // that many wait, the board reads nothing: every byte from the PC is
    // lost, as in a receiver overrun.
    std::size_t transmitBufferBytes = 256;
    // Words the CPU model executes per second while the program runs
    // (1 to 1,000,000; 0 stands the program still while "running").
    std::uint32_t stepsPerSecond = 1000;
    BoardFaults faults;
};

// Where the board is in its life after a reset.
enum class BoardPhase {
    WaitingForZero, // the chip's bootstrap loader waits for the zero byte
    Loader,         // taking the 32 bytes of the first-stage loader
    Stage2,         // the first-stage loader takes stage 2 until B7h B7h
    Image,          // stage 2 takes Intel HEX records
    Monitor,        // the monitor serves commands
    Silent,         // wrong loader or a bad record: the board says nothing more
};

const char* phaseName(BoardPhase phase);

// A 24-bit address as the board's log writes it: six hex digits and "h".
std::string hexAddress(std::uint32_t address);

// A C167 board reset into its bootstrap loader, followed by the second-stage
// loader and the monitor program that the download brings up. Fed bytes from
// the PC, it gives bytes back; it has no clock of its own: every call says
// what time it is (microseconds, never going back), and a reply becomes
// available at the time it would have crossed the line.
//
// After the image the program stands stopped at its start address (the
// image's start record if it has one, else its lowest loaded address) and
// the board says nothing until a command comes.
//
// What the board holds is bounded, whatever the PC does: replies waiting to
// go out (config().transmitBufferBytes; beyond it bytes from the PC are
// lost), and bytes that went out but were not taken (kMaxUntakenBytes;
// beyond it further bytes are lost on the line). Bytes the board lets go by
// (noise before the zero byte, bytes that start no monitor command, bytes
// lost to either bound) are counted into runs, one for each of these kinds,
// and each run is logged as one line when the board logs something else or
// after kSkippedQuietUs without another byte of its kind.
class BoardModel
{
public:
    static constexpr std::uint8_t kEsc = 0x1B;
    static constexpr std::size_t kReportSize = 4;
    static constexpr std::size_t kDumpSize = 32;
    // The word a planted breakpoint leaves in memory: a TRAP instruction.
    static constexpr std::uint16_t kTrapWord = 0x109B; // bytes 9Bh 10h
    static constexpr std::size_t kMaxUntakenBytes = 64 * 1024;
    static constexpr std::int64_t kSkippedQuietUs = 100'000;

    explicit BoardModel(BoardConfig config = {});

    // Bytes from the PC that have arrived by nowUs.
    void receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs);
    // Lets the program run up to nowUs (stopping at a breakpoint).
    void advanceTo(std::int64_t nowUs);
    // The bytes the board has put on the line by nowUs, oldest first; at
    // most `limit` of them (the rest wait for the next call).
    std::vector<std::uint8_t> takeOutput(std::int64_t nowUs, std::size_t limit = SIZE_MAX);
    // When something next happens on its own: the next byte due, a run of
    // skipped bytes to write to the log, or, while the program runs, a
    // little later than now. None when idle.
    std::optional<std::int64_t> nextWakeUs() const;

    // Triggers, as if from outside the program.
    // A stop report ("A", "C", "I", "M", "N" or "S") at the current IP; the
    // program stops. False (and nothing sent) outside the monitor.
    bool stopWith(char letter, std::int64_t nowUs);
    // The program resets on its own: an "R" report, then the board waits
    // for the start address. False outside the monitor.
    bool resetProgram(std::int64_t nowUs);
    // The person presses reset with the bootstrap pin set: everything but
    // the configuration starts afresh.
    void resetToBootstrap();
    // The line goes dead: nothing more in or out until resetToBootstrap().
    void hangUp();
    // Puts bytes on the line that belong to no message.
    void injectGarbage(std::span<const std::uint8_t> bytes, std::int64_t nowUs);
    // A 4-byte report whose letter the PC does not know.
    void sendUnknownReport(std::int64_t nowUs, char letter = 'X');
    // Changes the execution rate from nowUs on.
    void setStepsPerSecond(std::uint32_t rate, std::int64_t nowUs);
    // The next dump stops after faults.shortDumpBytes bytes.
    void shortenNextDump() { m_shortenNextDump = true; }

    // What a test looks at.
    BoardConfig& config() { return m_config; }
    const BoardConfig& config() const { return m_config; }
    BoardPhase phase() const { return m_phase; }
    bool hungUp() const { return m_hungUp; }
    bool running() const { return m_running; }
    std::uint32_t ip() const { return m_cpu.ip(); }
    std::uint32_t startAddress() const { return m_startAddress; }
    const std::array<std::uint16_t, 16>& registers() const { return m_cpu.registers(); }
    std::uint16_t psw() const { return m_cpu.psw(); }
    std::uint64_t stepCount() const { return m_cpu.stepCount(); }
    const std::set<std::uint32_t>& breakpoints() const { return m_breakpoints; }
    const std::vector<std::uint8_t>& stage2Bytes() const { return m_stage2; }
    const BoardMemory& memory() const { return m_memory; }
    std::uint8_t memoryByte(std::uint32_t address) const { return m_memory.byteAt(address); }
    void setMemoryByte(std::uint32_t address, std::uint8_t value)
    {
        m_memory.setByte(address, value);
    }
    const LoadedRanges& loadedRanges() const { return m_loaded; }
    // Reply bytes waiting to go out, and bytes out on the line not taken.
    std::size_t transmitQueued() const { return m_queued.size(); }
    std::size_t untaken() const { return m_untaken.size(); }
    std::size_t recordCount() const { return m_records; }
    // The latest log lines (the oldest are dropped beyond a thousand).
    const std::deque<std::string>& log() const { return m_log; }
    // Called with every log line as it is made.
    void setLogListener(std::function<void(const std::string&)> listener)
    {
        m_logListener = std::move(listener);
    }

private:
    struct PendingByte
    {
        std::int64_t dueUs;
        std::uint8_t byte;
    };
    // Why bytes went by unused; each kind is counted into a run of its own.
    enum class Skipped { Noise, NoCommand, Overrun, Untaken, Count };
    struct SkippedRun
    {
        std::uint64_t bytes = 0;
        std::vector<std::uint8_t> first; // the first few, for the log
        std::int64_t lastUs = 0;
    };

    void receiveByte(std::uint8_t byte);
    void bootstrapByte(std::uint8_t byte);
    void loaderByte(std::uint8_t byte);
    void stage2Byte(std::uint8_t byte);
    void imageByte(std::uint8_t byte);
    void applyRecord(const HexRecord& record);
    void startMonitor();
    void goSilent(const std::string& why);

    void monitorByte(std::uint8_t byte);
    void runCommand();
    void commandRun();
    void commandBreak();
    void commandReset();
    void commandStartAddress(std::uint32_t address);
    void commandSetBreakpoint(std::uint32_t address);
    void commandClearBreakpoint(std::uint32_t address, std::uint16_t savedWord);
    void sendRegisterDump();
    void sendMemoryDump(std::uint32_t start);

    void runTo();
    void stopProgram();
    std::uint32_t blockEnd() const;
    std::int64_t stepTimeUs(std::uint64_t step) const;

    void sendBytes(std::span<const std::uint8_t> bytes, std::int64_t atUs);
    void sendReport(char letter, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                    std::int64_t atUs);
    void sendStopReport(char letter, std::int64_t atUs);
    void sendDump(const std::array<std::uint8_t, kDumpSize>& dump);
    void putOnLine();
    void skip(Skipped kind, std::uint8_t byte);
    void logSkipped(std::int64_t endedByUs);
    void note(const std::string& line);
    void appendLog(const std::string& line);

    BoardConfig m_config;
    BoardPhase m_phase = BoardPhase::WaitingForZero;
    bool m_hungUp = false;
    std::int64_t m_nowUs = 0;

    std::vector<std::uint8_t> m_loader;
    std::vector<std::uint8_t> m_stage2;
    std::uint64_t m_stage2Count = 0;
    bool m_lastStage2WasB7 = false;
    IntelHexReader m_hexReader;
    HexAddressing m_hexAddressing;
    std::optional<std::uint32_t> m_imageStart;
    std::size_t m_records = 0;

    BoardMemory m_memory;
    LoadedRanges m_loaded;
    CpuModel m_cpu;
    std::uint32_t m_startAddress = 0;
    std::set<std::uint32_t> m_breakpoints;
    bool m_running = false;
    std::int64_t m_runStartUs = 0;
    std::uint64_t m_runSteps = 0;
    std::vector<std::uint8_t> m_command;

    std::deque<PendingByte> m_queued;   // replies not yet on the line
    std::deque<std::uint8_t> m_untaken; // on the line, not yet taken
    std::int64_t m_lineFreeUs = 0;
    bool m_shortenNextDump = false;

    std::array<SkippedRun, static_cast<std::size_t>(Skipped::Count)> m_skipped;
    std::deque<std::string> m_log;
    std::function<void(const std::string&)> m_logListener;
};
