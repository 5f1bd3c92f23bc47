#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Reads the protocol trace the debugger writes with --trace back into its
// lines: the header of each run and, in time order, every action, message,
// open, close and byte string with the line of the file it stands on.
// Traces from before the answers' delays and the boxes' closes were recorded
// read as well: what they lack is left empty.
struct TraceEvent
{
    enum class Kind {
        Sent,          // "PC -> board"
        Received,      // "board -> PC"
        Action,        // a handler a person's action ran
        Message,       // a message box was shown
        MessageClosed, // ... and closed ("answered")
        Dialog,        // the open dialog's answer
        Question,      // a box with choices
        Chosen,        // ... and the choice taken ("no choice": none)
        Open,
        Close,
        LineGone, // the line went away under the window
    };

    Kind kind = Kind::Action;
    // The line of the file, counted from 1.
    int line = 0;
    // Microseconds since the run began.
    std::int64_t timeUs = 0;
    // Sent, Received: the bytes.
    std::vector<std::uint8_t> bytes;
    // Action: the handler's name; Message: the text (lines joined by '\n');
    // Dialog: the path chosen, empty when cancelled; Open: the device and
    // what came of it; Sent, Received: what the trace called the bytes.
    std::string text;
    // Action: what the handler acted on ("row 39, address E000"), if told.
    std::string detail;
    // Received: how long after the latest write the bytes were read, when
    // the trace says so ...
    std::optional<std::int64_t> afterWriteUs;
    // ... and how long after it the PC last looked and found nothing: the
    // bytes came between the two.
    std::optional<std::int64_t> noneYetUs;
};

// One run of the program: its header and what happened in it.
struct TraceRun
{
    int headerLine = 0;
    std::string version;
    // The module given at start; empty for none.
    std::string modulePath;
    std::string portName;
    std::string device;
    std::vector<TraceEvent> events;
};

struct TraceFile
{
    std::vector<TraceRun> runs;
    // Lines that could not be read, as "line 12: why"; the rest still reads.
    std::vector<std::string> problems;
};

TraceFile readTrace(std::istream& in);

// The text a "board -> PC" line carries after its meaning: ", 112.5 ms
// after the last write", and when the PC had looked in vain since that
// write, ", none yet at 12.4 ms".
std::string afterWriteText(std::int64_t us, std::optional<std::int64_t> noneYetUs);

// Hex bytes as the trace writes them: "56 4D 00 E0 00".
std::string traceHex(std::span<const std::uint8_t> bytes);
