// tarvik-board: a virtual C167 board on a pseudo terminal. See --help.
#include "board_options.h"
#include "board_server.h"

#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

void onStopSignal(int)
{
    BoardServer::requestStop();
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parseBoardOptions(arguments);
    if (parsed.help) {
        std::cout << boardUsage();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "tarvik-board: " << parsed.error << "\n";
        return 2;
    }

    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of a shell, a read of the terminal would stop
    // the whole board; ignored, the read fails and the console just closes.
    std::signal(SIGTTIN, SIG_IGN);

    if (!parsed.options.replayTrace.empty()) {
        std::string error;
        std::optional<ReplayScript> script = loadReplayScript(parsed.options.replayTrace, error);
        if (!script) {
            std::cerr << "tarvik-board: " << error << "\n";
            return 2;
        }
        BoardServer server(parsed.options, std::cout, std::move(*script));
        return server.run();
    }
    BoardServer server(parsed.options, std::cout);
    return server.run();
}
