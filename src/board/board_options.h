#pragma once

#include "board_model.h"

#include <optional>
#include <string>
#include <vector>

// The command line of tarvik-board.
struct BoardServerOptions
{
    std::string device;   // serve this serial device; empty: a new pseudo terminal
    std::string linkPath; // also make this symlink to the pseudo terminal
    bool trace = false;   // print every byte with its time
    bool resetOnReopen = true;
    bool console = true; // read commands from standard input
    bool leds = false;   // print port 2 as a row of LEDs when it changes
    std::optional<double> exitAfterSeconds;
    // --replay: the trace whose board side to play; --replay-strict: stop
    // (exit status 1) where the PC departs from it.
    std::string replayTrace;
    bool replayStrict = false;
    BoardConfig board;
};

struct ParsedOptions
{
    BoardServerOptions options;
    bool help = false;
    std::string error; // empty when the command line was good
};

ParsedOptions parseBoardOptions(const std::vector<std::string>& arguments);

// The --help text.
std::string boardUsage();
