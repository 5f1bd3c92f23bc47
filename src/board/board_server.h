#pragma once

#include "board_model.h"
#include "board_options.h"
#include "board_replay.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// Serves a BoardModel in real time on a pseudo terminal (or a serial
// device): one poll loop over the line, standard input and, on a pseudo
// terminal, the opens and closes of its client side; it sleeps until one of
// them has something or the board has a byte due, and never spins.
//
// On a pseudo terminal the server keeps a descriptor of the client side
// open itself. The line then never hangs up on the server's side, so it can
// sleep on it while no client is there, and it can clear the exclusive flag
// (TIOCEXCL) that a client killed before its close leaves behind, which
// would otherwise refuse every later opener but root.
class BoardServer
{
public:
    BoardServer(BoardServerOptions options, std::ostream& out);
    // The same, playing the board's side of `replay` (--replay).
    BoardServer(BoardServerOptions options, std::ostream& out, ReplayScript replay);
    ~BoardServer();

    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Runs until "quit", a stop request or --exit-after. 0 on a clean end,
    // 1 when the line could not be opened or went away, or a strict replay
    // departed from its trace.
    int run();

    // Safe to call from a signal handler.
    static void requestStop();

private:
    bool openLine();
    void closeLine();
    bool openPseudoTerminal();
    bool openDevice();
    void removeLink();

    bool watchClients();
    void readClientEvents();
    std::vector<std::uint32_t> takeClientEvents();
    bool clientEventsPending() const;
    void clientOpened();
    void clientClosed(bool reopened);
    void releaseStaleExclusive();
    void feedBoard(std::span<const std::uint8_t> bytes);
    void readLine();
    void writeLine();
    void readConsole();
    void handleConsoleLine(const std::string& line);
    std::int64_t pollTimeoutUs() const;
    void showLeds();
    void hangUp();

    std::int64_t nowUs() const;
    void trace(const char* direction, const std::uint8_t* bytes, std::size_t count);
    void say(const std::string& line);

    BoardServerOptions m_options;
    std::ostream& m_out;
    BoardModel m_board;
    std::chrono::steady_clock::time_point m_start;

    int m_fd = -1;     // the pseudo terminal's server side, or the device
    int m_keeper = -1; // the server's own descriptor on the client side
    int m_watch = -1;  // inotify: opens and closes of the client side
    int m_clientOpens = 0;
    std::string m_linePath;
    bool m_linkMade = false;
    bool m_clientPresent = false;
    std::vector<std::uint8_t> m_unsent;    // taken from the board, not yet written
    std::vector<std::uint8_t> m_heldInput; // read, for the board after the next open or close

    bool m_consoleOpen = true;
    std::string m_consoleText;
    bool m_quit = false;
    std::uint16_t m_leds = 0;
    std::int64_t m_ledsShownUs = 0;
    std::unique_ptr<BoardReplay> m_replay;
};
