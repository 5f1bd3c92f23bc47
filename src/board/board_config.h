#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

// How fast the program runs.
enum class BoardPace {
    Clock,     // as a C167 at clockHz: each instruction takes its states (1 state = 1 clock)
    Rate,      // stepsPerSecond instructions a second, whatever they are; 0 stands it still
    FullSpeed, // as fast as the host can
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
    // A slow monitor: its answer to a command (a report or a dump) starts
    // this long after the command's last byte came, or at the reply latency
    // when that is longer. Stops the program makes itself are not delayed.
    std::int64_t answerDelayUs = 0;
    // How long before its last bit would arrive a reply byte is handed over
    // (0: exactly then). Serving a line, the board hands bytes over a little
    // early rather than wait for them once more.
    std::int64_t handOverEarlyUs = 0;
    // Reply bytes the board holds before they go out on the line. While
    // that many wait, the board reads nothing: every byte from the PC is
    // lost, as in a receiver overrun.
    std::size_t transmitBufferBytes = 256;
    BoardPace pace = BoardPace::Clock;
    std::uint32_t clockHz = 20'000'000;
    // Instructions a second at BoardPace::Rate (0 to 1,000,000).
    std::uint32_t stepsPerSecond = 1000;
    BoardFaults faults;
};
