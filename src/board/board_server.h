#pragma once

#include "board_model.h"
#include "board_options.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Serves a BoardModel in real time on a pseudo terminal (or a serial
// device): one poll loop over the line and standard input, waking when the
// board has a byte due, never spinning.
class BoardServer
{
public:
    BoardServer(BoardServerOptions options, std::ostream& out);
    ~BoardServer();

    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Runs until "quit", a stop request or --exit-after. 0 on a clean end,
    // 1 when the line could not be opened.
    int run();

    // Safe to call from a signal handler.
    static void requestStop();

private:
    bool openLine();
    void closeLine();
    bool openPseudoTerminal();
    bool openDevice();
    void removeLink();

    void updateClientPresence();
    void readLine();
    void writeLine();
    void readConsole();
    void handleConsoleLine(const std::string& line);
    int pollTimeoutMs() const;

    std::int64_t nowUs() const;
    void trace(const char* direction, const std::uint8_t* bytes, std::size_t count);
    void say(const std::string& line);

    BoardServerOptions m_options;
    std::ostream& m_out;
    BoardModel m_board;
    std::chrono::steady_clock::time_point m_start;

    int m_fd = -1;
    std::string m_linePath;
    bool m_linkMade = false;
    bool m_clientPresent = false;
    std::vector<std::uint8_t> m_unsent; // taken from the board, not yet written

    bool m_consoleOpen = true;
    std::string m_consoleText;
    bool m_quit = false;
};
