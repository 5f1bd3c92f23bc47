#pragma once

#include "board_model.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The longest answer delay the option and the console command take.
constexpr std::uint32_t kMaxAnswerDelayMs = 60'000;

// Applies one line typed on tarvik-board's standard input to the board, at
// nowUs. Unknown or malformed commands change nothing and say so.
ConsoleResult applyConsoleCommand(std::string_view line, BoardModel& board, std::int64_t nowUs);

// A console command and its answer as the board's output shows them: the
// command after "console> ", each line of the answer after "console: ", so
// that they stand apart from the byte trace and the board's log.
std::vector<std::string> consoleTranscript(std::string_view command, std::string_view reply);

// Port 2 as a row of LEDs, P2.7 on the left: "*" lit, "." dark.
std::string ledRow(std::uint16_t port2);

// The command list, for --help and the "help" command.
const char* consoleHelp();
