#pragma once

#include "trace_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a replay of a trace's run holds the two sides to: the PC's writes in
// their order, and the board's answers, each due once the PC has sent a
// given number of bytes and after the delay it had then. Only what the PC
// sends is compared; when it reads the answers is its own business, so a
// window that reads sooner than the recorded one is still in step.
struct ReplayWrite
{
    int line = 0;
    std::vector<std::uint8_t> bytes;
};

struct ReplayAnswer
{
    int line = 0;
    // Empty for the line going away.
    std::vector<std::uint8_t> bytes;
    bool lineGone = false;
    // Due once the PC has sent this many bytes (all writes before it) ...
    std::size_t afterBytes = 0;
    // ... this long after the last of them came.
    std::int64_t delayUs = 0;
};

struct ReplayScript
{
    std::vector<ReplayWrite> writes;
    std::vector<ReplayAnswer> answers;
    std::size_t sentBytes() const;
};

// The script of a run. A read's time in the trace is when the PC looked,
// not when the bytes came: they came after the PC last looked in vain. So an
// answer goes out just after that look, and the PC finds it when it found it
// in the trace (sooner if it now looks sooner); when the PC found it at its
// first look after the write (a read after a pause), at once. A trace from
// before the looks were recorded gives only the read's line; the window
// then read at each 100 ms tick, so the answer goes out a tick before that
// line's time after the latest write's line.
ReplayScript replayScriptOf(const TraceRun& run);

// Where what the PC sent first differs from the recorded writes.
struct WireDeparture
{
    // The trace line of the recorded write that differs (or of the last one
    // when the PC sent more than the trace holds).
    int line = 0;
    std::string recorded; // hex, or "nothing more"
    std::string sent;     // hex, or "nothing more"
    // One line for the person: "line 57: the PC sent 56 52 where the trace
    // shows 50".
    std::string text() const;
};

// Compares the bytes as one stream, so a command split over two writes is
// the same command; the bytes shown are the writes the first difference
// falls in.
std::optional<WireDeparture> compareWire(const std::vector<ReplayWrite>& recorded,
                                         const std::vector<std::vector<std::uint8_t>>& sent);
