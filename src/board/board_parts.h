#pragma once

#include "board_line.h"
#include "board_log.h"
#include "board_memory.h"

#include <cstdint>

#include "board_config.h"

// What the bootstrap loader and the monitor work with, handed to them on
// every call by the board that owns it all (so a board can be copied).
struct BoardParts
{
    const BoardConfig& config;
    BoardLog& log;
    BoardLine& line;
    BoardMemory& memory;
    LoadedRanges& loaded;
    std::int64_t nowUs;
};
