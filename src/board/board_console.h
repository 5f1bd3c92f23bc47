#pragma once

#include "board_model.h"

#include <cstdint>
#include <string>
#include <string_view>

// What a console command asks of the program around the board, beyond the
// board itself.
enum class ConsoleAction {
    None,
    Quit,
    HangUp, // the line is dropped and served afresh
};

struct ConsoleResult
{
    ConsoleAction action = ConsoleAction::None;
    std::string reply; // one line for the person, without line end
};

// Applies one line typed on tarvik-board's standard input to the board, at
// nowUs. Unknown or malformed commands change nothing and say so.
ConsoleResult applyConsoleCommand(std::string_view line, BoardModel& board, std::int64_t nowUs);

// The command list, for --help and the "help" command.
const char* consoleHelp();
